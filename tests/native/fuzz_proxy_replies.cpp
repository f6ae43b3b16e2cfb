// A proxy's answers (SOCKS4, SOCKS5, HTTP CONNECT) from hostile bytes.
#include "proxy_codec.h"

#include <cstdlib>

using namespace tether::proxy;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size >= kSocks4ReplyLen) socks4_reply(data);
    if (size >= kSocks5ChoiceLen) {
        bool use = false;
        socks5_choice(data, size & 1, &use);
        if (use && !(size & 1)) abort();   // never a password we did not offer
        socks5_auth_reply(data);
    }
    if (size >= kSocks5ReplyHead) {
        size_t rest = 0;
        Reply r = socks5_reply(data, &rest);
        if (r != Reply::malformed && rest > 257) abort();
    }
    HttpReplyReader reader;
    for (size_t i = 0; i < size && !reader.done() && !reader.failed(); i++) reader.feed(char(data[i]));
    if (reader.done() && !reader.failed() && (reader.status() < 100 || reader.status() > 999)) abort();
    if (reader.result() == Reply::ok && !(reader.status() >= 200 && reader.status() < 300)) abort();
    return 0;
}
