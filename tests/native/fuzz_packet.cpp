// Packet header, status reply and relayed-stream bodies from hostile bytes.
#include "wire/packet_format.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> in(data, data + size);
    if (in.size() >= packet::kHeaderSize) {
        packet::Header h;
        if (packet::DecodeHeader(in.data(), &h)) {
            uint8_t again[packet::kHeaderSize];
            packet::EncodeHeader(h, again);
            for (size_t i = 0; i < packet::kHeaderSize; ++i)
                if (again[i] != in[i]) abort();
        }
    }
    packet::StatusReply r;
    if (packet::DecodeStatusReply(in.data(), in.size(), &r)) {
        if (r.restOffset > in.size()) abort();
        if (r.interval < packet::kMinKeepAlive || r.interval > packet::kMaxKeepAlive) abort();
    }
    packet::CallbackStream cb;
    packet::DecodeCallbackStream(in.data(), in.size(), &cb);
    packet::RelayStream rs;
    packet::DecodeRelayStream(in.data(), in.size(), &rs);
    packet::LoginBody lb;
    packet::DecodeLogin(in.data(), in.size(), &lb);
    return 0;
}
