#include "status_record.h"

#include <cstdio>

namespace record {

namespace {

const uint16_t kFamilyInet = 2;

// The listener's sockaddr_in as Windows lays it out: u16 family (host
// order), u16 port (network order), u32 address (network order).
void ParseListen(const uint8_t a[16], uint16_t* port, uint32_t* address, bool* valid) {
    uint16_t family = uint16_t(a[0] | a[1] << 8);
    *valid = family == kFamilyInet;
    *port = *valid ? uint16_t(a[2] << 8 | a[3]) : 0;
    *address = *valid ? uint32_t(a[4]) | uint32_t(a[5]) << 8 | uint32_t(a[6]) << 16 | uint32_t(a[7]) << 24 : 0;
}

}  // namespace

std::string Dotted(uint32_t a) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", unsigned(a & 0xFF), unsigned(a >> 8 & 0xFF),
                  unsigned(a >> 16 & 0xFF), unsigned(a >> 24 & 0xFF));
    return text;
}

StatusHead MakeStatusHead(const packet::LoginBody& login, uint32_t seen) {
    StatusHead h;
    h.address = IsLoopback(seen) ? seen : kLoopback;
    h.addressText = Dotted(h.address);
    uint32_t listenAddress = 0;
    bool listening = false;
    ParseListen(login.listenAddr, &h.port, &listenAddress, &listening);
    if (listening && h.port != 0) {
        if (IsLoopback(listenAddress)) h.secondAddress = listenAddress;
        // A listener on every address is reached on loopback too.
        else if (listenAddress == 0) h.secondAddress = kLoopback;
        else if (IsLoopback(login.localIp)) h.secondAddress = login.localIp;
    } else {
        h.port = 0;   // no listener: nothing to dial
    }
    uint16_t caps = 0;
    if (login.sessionFlags & kSessionAcceptsRelay) caps |= kCapAcceptsRelay;
    if (login.sessionFlags & kSessionEnhanced) caps |= kCapEnhanced;
    h.linkFlags = uint32_t(login.proxyFlags & 0xFF) | kListedByPeer | uint32_t(caps) << 16;
    h.protocol = kProtocol;
    return h;
}

}  // namespace record
