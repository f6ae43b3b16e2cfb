// Connected channel pairs on loopback, key pairs, and a relay that can
// change, drop or repeat what passes through it.
#pragma once

#include <gtest/gtest.h>

#include "sigilon.h"
#include "sigilon_core.h"
#include "tether.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

inline NET_INFO tag(DWORD kind = 0, WORD code = 0, DWORD uid = 0) {
    NET_INFO t = {kind, 1, code, uid};
    return t;
}

struct SocketsUp {
    SocketsUp() {
        SIpChannel::StartSock();
        SCrypto::InitSCrypto(NULL);
    }
};

// Two connected TCP channels: a is the connecting end, b the accepted one.
struct ChannelPair {
    std::unique_ptr<STcpChannel> a, b;
    WORD port = 0;
    ChannelPair() {
        STcpChannel listener(tag(), 0, inet_addr("127.0.0.1"));
        EXPECT_TRUE(listener.Listen());
        DWORD addr;
        listener.GetSockName(addr, port);
        a.reset(new STcpChannel(tag(1)));
        b.reset(new STcpChannel(tag(4)));
        std::thread t([&] { listener.Accept(b.get(), 5000); });
        a->Connect("127.0.0.1", port, 5000);
        t.join();
        a->SetTimeout(10000);
        b->SetTimeout(10000);
    }
};

inline DWORD new_key() {
    DWORD h = 0;
    EXPECT_TRUE(SCrypto::GenXKey(&h));
    return h;
}

// A key handle holding only the public half of h (as a contact list holds it).
inline DWORD public_of(DWORD h) {
    CryptoKey full(0, h), pub;
    BYTE blob[128];
    DWORD n = full.GetPBlob(blob, sizeof blob);
    EXPECT_TRUE(SCrypto::SetBlob(&pub, blob, n));
    return pub.Detach();
}

// Pumps bytes between two channel pairs: left.b <-> right.a. The hook sees
// every chunk going left to right with its offset in that direction and may
// change it in place or replace it.
class Relay {
public:
    typedef std::function<void(std::vector<uint8_t>& chunk, size_t offset)> Hook;
    ChannelPair left, right;
    // piece: each chunk passed on in writes of at most this many bytes.
    Relay(Hook toRight, Hook toLeft = nullptr, size_t piece = 0) : toRight_(toRight), toLeft_(toLeft), piece_(piece) {
        t1_ = std::thread([this] { pump(*left.b, *right.a, toRight_, piece_); });
        t2_ = std::thread([this] { pump(*right.a, *left.b, toLeft_, piece_); });
    }
    ~Relay() {
        left.b->Cancel();
        right.a->Cancel();
        t1_.join();
        t2_.join();
    }
    // The ends the two parties use.
    STcpChannel& first() { return *left.a; }
    STcpChannel& second() { return *right.b; }

private:
    static void pump(STcpChannel& from, STcpChannel& to, Hook hook, size_t piece) {
        size_t offset = 0;
        try {
            for (;;) {
                std::vector<uint8_t> buf(4096);
                DWORD n = from.ReadSome(buf.data(), DWORD(buf.size()), NET_NO_TIMEOUT);
                buf.resize(n);
                size_t at = offset;
                offset += n;
                if (hook) hook(buf, at);
                size_t step = piece ? piece : buf.size();
                for (size_t i = 0; i < buf.size(); i += step)
                    to.Write(buf.data() + i, DWORD(std::min(step, buf.size() - i)), 5000);
            }
        } catch (NetException&) {
            // One side closed or the relay was cancelled: close the other.
            shutdown(to.GetSocket(), SD_SEND);
        }
    }
    Hook toRight_, toLeft_;
    size_t piece_;
    std::thread t1_, t2_;
};

// Flips one bit at a byte offset of the direction it hooks.
inline Relay::Hook flip_at(size_t pos, uint8_t mask = 0x01) {
    return [pos, mask](std::vector<uint8_t>& c, size_t off) {
        if (pos >= off && pos < off + c.size()) c[pos - off] ^= mask;
    };
}
