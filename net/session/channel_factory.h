// The channel a connection to the server or a peer goes out on: through
// the settings' proxy when one is used and allowed, else plain TCP.
#pragma once

#include <net_channel.h>

#include <memory>

class SConnectionSettings;

// HTTP and HTTPS proxies both make an HTTP CONNECT channel (to that type's
// address and port); noHttp turns them into a plain channel, noProxy every
// proxy.
std::unique_ptr<SNetChannel> CreateNetChannel(const NET_INFO& tag, SConnectionSettings* settings, BOOL noHttp,
                                              BOOL noProxy);

// The settings go through an HTTP proxy (type 2, or 3 built the same way):
// then the session reads one reply after each write.
BOOL UsesHttpProxy(const SConnectionSettings* settings);
