// Conference replies, pushes and requests from hostile bytes: nothing is
// read past the input, every accepted count and text keeps its bound, and
// what parses encodes back to the bytes it came from.
#include "wire/conference_format.h"

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace conference;

namespace {

void CheckMember(const Member& m) {
    if (m.nick.size() > kMaxNick) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t* p = data + 1;
    size_t n = size - 1;
    std::vector<uint8_t> again;
    switch (data[0] % 3) {
    case 0: {
        Reply r;
        if (ParseReply(p, n, &r) != PARSE_OK) return 0;
        EncodeReply(r, again);
        if (again.size() > n || std::memcmp(again.data(), p, again.size()) != 0) abort();
        break;
    }
    case 1: {
        Push r;
        int status = ParsePush(p, n, &r);
        if (status == PARSE_BROKEN) return 0;
        if (status == PARSE_UNKNOWN_KIND) {
            if (r.kind >= CONF_PUSH_TEXT && r.kind <= CONF_PUSH_CLOSED) abort();
            return 0;
        }
        if (r.members.size() > (size_t)kMaxMembers || r.text.size() > kMaxLine) abort();
        if (r.kind == CONF_PUSH_INVITATION && r.text.size() > kMaxDescription) abort();
        CheckMember(r.creator);
        for (const Member& m : r.members) CheckMember(m);
        EncodePush(r, again);
        // A text push carries its time twice; only the second is kept.
        if (r.kind == CONF_PUSH_TEXT) std::memcpy(again.data() + 17, p + 17, 4);
        if (again.size() > n || std::memcmp(again.data(), p, again.size()) != 0) abort();
        break;
    }
    default: {
        Request r;
        if (!ParseRequest(p, n, &r)) return 0;
        if (r.invitees.size() > (size_t)kMaxMembers || r.text.size() > kMaxLine) abort();
        EncodeRequest(r, again);
        if (again.size() != n || std::memcmp(again.data(), p, n) != 0) abort();
        break;
    }
    }
    return 0;
}
