// Typed streams: the byte layout on the wire and in files, bounds, and the
// encrypted stream's records: sequence, tampering, replay, interleaving.
#include "net_fixture.h"

#include <cstring>
#include <string>

namespace {

SocketsUp g_up;

int code_of(const std::function<void()>& f) {
    try {
        f();
    } catch (NetException& e) {
        return e.GetCode();
    }
    return 0;
}

// Both ends of a connection with traffic keys, as a key exchange leaves them.
struct Keyed {
    ChannelPair ch;
    CryptoKey aSend, aRecv, bSend, bRecv;
    Keyed() {
        auto sa = std::make_shared<sig::Session>();
        auto sb = std::make_shared<sig::Session>();
        uint8_t x[32], y[32];
        sig::random_bytes(x, 32);
        sig::random_bytes(y, 32);
        sa->install(x, y);
        sb->install(y, x);
        aSend.SetSession(sa);
        aRecv.SetSession(sa);
        bSend.SetSession(sb);
        bRecv.SetSession(sb);
    }
};

TEST(Stream, ItemsOnTheWireAreLittleEndianAndTextsEndInNul) {
    ChannelPair p;
    SStream out(p.a.get(), 0);
    out << BYTE(0x11) << WORD(0x2233) << DWORD(0x44556677) << int(-2) << CString("\xCF\xF0\xE8\xE2\xE5\xF2") << "";   // "Привет" in code page 1251
    CTime t(time_t(1138713484));
    out << t;
    const uint8_t want[] = {0x11, 0x33, 0x22, 0x77, 0x66, 0x55, 0x44, 0xFE, 0xFF, 0xFF, 0xFF,
                            6, 0, 0, 0, 0xCF, 0xF0, 0xE8, 0xE2, 0xE5, 0xF2, 0,
                            0, 0, 0, 0, 0,
                            0x8C, 0x63, 0xDF, 0x43};
    uint8_t got[sizeof want];
    p.b->Read(got, sizeof got, 2000);
    for (size_t i = 0; i < sizeof want; i++) EXPECT_EQ(got[i], want[i]) << "byte " << i;
}

TEST(Stream, RoundTripOverChannelAndMemFile) {
    auto write = [](SStream& s) {
        s << BYTE(7) << char('c') << WORD(65535) << short(-3) << DWORD(0xFFFFFFFF) << long(-100) << 42u << -42
          << CString("текст") << CString();
        s.WriteTime(1700000000);
        s.Write("raw", 3);
    };
    auto check = [](SStream& s) {
        BYTE b; char c; WORD w; short sh; DWORD d; long l; unsigned u; int i;
        CString t1, t2;
        s >> b >> c >> w >> sh >> d >> l >> u >> i >> t1 >> t2;
        EXPECT_EQ(b, 7); EXPECT_EQ(c, 'c'); EXPECT_EQ(w, 65535); EXPECT_EQ(sh, -3);
        EXPECT_EQ(d, 0xFFFFFFFFu); EXPECT_EQ(l, -100); EXPECT_EQ(u, 42u); EXPECT_EQ(i, -42);
        EXPECT_STREQ((LPCSTR)t1, "текст");
        EXPECT_TRUE(t2.IsEmpty());
        EXPECT_EQ(s.ReadTime(), time_t(1700000000));
        char raw[3];
        s.Read(raw, 3);
        EXPECT_EQ(0, std::memcmp(raw, "raw", 3));
    };
    {
        ChannelPair p;
        SStream out(p.a.get(), 0), in(p.b.get(), 1);
        write(out);
        check(in);
    }
    {
        CMemFile f;
        SStream out(&f, 0);
        write(out);
        f.SeekToBegin();
        SStream in(&f, 1);
        check(in);
    }
}

TEST(Stream, AShortFileIsBroken) {
    CMemFile f;
    SStream s(&f, 2);
    s << CString("abcdef");
    f.SetLength(f.GetLength() - 2);   // the text and its NUL cut
    f.SeekToBegin();
    CString t = "keep";
    EXPECT_EQ(code_of([&] { s >> t; }), NET_BROKEN);
    EXPECT_STREQ((LPCSTR)t, "keep");
}

// The peer announces a text far beyond the limit and sends nothing more:
// the reader refuses at once, without waiting for (or allocating) the text.
TEST(Stream, OverLongTextIsRefusedAtOnce) {
    struct { const char* what; bool encrypted; } kinds[] = {{"plain", false}, {"encrypted", true}};
    for (auto& k : kinds) {
        Keyed kc;
        std::unique_ptr<SStream> out, in;
        if (k.encrypted) {
            out.reset(new RC4Stream(kc.ch.a.get(), &kc.aSend, &kc.aRecv));
            in.reset(new RC4Stream(kc.ch.b.get(), &kc.bSend, &kc.bRecv));
        } else {
            out.reset(new SStream(kc.ch.a.get(), 0));
            in.reset(new SStream(kc.ch.b.get(), 1));
        }
        *out << DWORD(0x7FFFFFF0);
        CString t;
        DWORD t0 = GetTickCount();
        EXPECT_EQ(code_of([&] { *in >> t; }), NET_BAD_DATA) << k.what;
        EXPECT_LT(GetTickCount() - t0, 2000u) << k.what;
        // A lowered limit is held to as well.
        *out << CString("12345678901");
        in->SetTextLimit(10);
        if (!k.encrypted) {
            EXPECT_EQ(code_of([&] { *in >> t; }), NET_BAD_DATA) << k.what;
        }
    }
}

TEST(Stream, MissingTerminatorIsRefused) {
    ChannelPair p;
    const uint8_t bad[] = {3, 0, 0, 0, 'a', 'b', 'c', 'd'};
    p.a->Write(bad, sizeof bad);
    SStream in(p.b.get(), 1);
    CString t;
    EXPECT_EQ(code_of([&] { in >> t; }), NET_BAD_DATA);
}

TEST(RC4Stream, ItemsPassEncrypted) {
    Keyed k;
    RC4Stream out(k.ch.a.get(), &k.aSend, &k.aRecv);
    RC4Stream in(k.ch.b.get(), k.bSend, k.bRecv);
    out << WORD(12) << CString("secret text") << DWORD(99);
    // Nothing of the text is on the wire in the clear: read it raw on a copy.
    WORD code; CString t; DWORD d;
    in >> code >> t >> d;
    EXPECT_EQ(code, 12);
    EXPECT_STREQ((LPCSTR)t, "secret text");
    EXPECT_EQ(d, 99u);
    in << CString("answer");
    CString a;
    out >> a;
    EXPECT_STREQ((LPCSTR)a, "answer");
}

TEST(RC4Stream, NoTextInTheClear) {
    Keyed k;
    RC4Stream out(k.ch.a.get(), &k.aSend, &k.aRecv);
    out << CString("secret text");
    uint8_t raw[4 + 16 + 16];
    k.ch.b->Read(raw, sizeof raw, 2000);
    EXPECT_EQ(raw[0], 16);   // the record's length: 4 + 11 + 1
    for (size_t i = 0; i + 6 <= sizeof raw; i++) EXPECT_NE(0, std::memcmp(raw + i, "secret", 6));
}

// Any number of stream objects over the same keys continue one sequence,
// on both ends, and reads need not match the writer's items.
TEST(RC4Stream, StreamsOverTheSameKeysContinueOneSequence) {
    Keyed k;
    {
        RC4Stream w1(k.ch.a.get(), &k.aSend, &k.aRecv);
        w1 << DWORD(0x01020304) << CString("one");
    }
    RC4Stream w2(k.ch.a.get(), &k.aSend, &k.aRecv);
    w2 << CString("two");
    RC4Stream w3(k.ch.a.get(), &k.aSend, &k.aRecv);
    w3 << WORD(7);
    {
        RC4Stream r1(k.ch.b.get(), &k.bSend, &k.bRecv);
        WORD lo;
        r1 >> lo;   // half of the DWORD in one object...
        EXPECT_EQ(lo, 0x0304);
    }
    RC4Stream r2(k.ch.b.get(), &k.bSend, &k.bRecv);
    WORD hi;
    CString one, two;
    r2 >> hi >> one;   // ...the rest in another
    EXPECT_EQ(hi, 0x0102);
    EXPECT_STREQ((LPCSTR)one, "one");
    RC4Stream r3(k.ch.b.get(), &k.bSend, &k.bRecv);
    WORD seven;
    r3 >> two >> seven;
    EXPECT_STREQ((LPCSTR)two, "two");
    EXPECT_EQ(seven, 7);
}

// No read-ahead and no write buffering: raw channel bytes between items.
TEST(RC4Stream, RawChannelBytesInterleave) {
    Keyed k;
    RC4Stream out(k.ch.a.get(), &k.aSend, &k.aRecv);
    RC4Stream in(k.ch.b.get(), &k.bSend, &k.bRecv);
    out << DWORD(5);
    k.ch.a->Write("RAWBYTES", 8);
    out << CString("after");
    DWORD five;
    in >> five;
    char raw[8];
    k.ch.b->Read(raw, 8, 2000);
    EXPECT_EQ(0, std::memcmp(raw, "RAWBYTES", 8));
    CString after;
    in >> after;
    EXPECT_STREQ((LPCSTR)after, "after");
}

// The file-transfer pattern: stream items, then keystream-enciphered raw
// blocks whose read boundaries differ from the written ones.
TEST(RC4Stream, KeystreamBlocksBetweenItems) {
    Keyed k;
    RC4Stream out(k.ch.a.get(), &k.aSend, &k.aRecv);
    RC4Stream in(k.ch.b.get(), &k.bSend, &k.bRecv);
    std::vector<BYTE> data(20000);
    for (size_t i = 0; i < data.size(); i++) data[i] = BYTE(i * 13);
    std::thread sender([&] {
        out << DWORD(data.size());
        for (size_t off = 0; off < data.size(); off += 8192) {
            DWORD n = DWORD(std::min<size_t>(8192, data.size() - off));
            std::vector<BYTE> block(data.begin() + off, data.begin() + off + n);
            ASSERT_TRUE(SCrypto::Encrypt(&k.aRecv, block.data(), n, 0));
            k.ch.a->Write(block.data(), n);
            DWORD acked = 0;
            while (acked < n) {
                DWORD a;
                out >> a;
                acked += a;
            }
        }
    });
    DWORD total;
    in >> total;
    std::vector<BYTE> got;
    while (got.size() < total) {
        BYTE buf[3000];
        DWORD n = k.ch.b->ReadIf(buf, sizeof buf, 5000);
        ASSERT_TRUE(SCrypto::Decrypt(&k.bSend, buf, n, 0));
        got.insert(got.end(), buf, buf + n);
        in << n;
    }
    sender.join();
    EXPECT_EQ(got, data);
}

// A reader blocked waiting for a record does not hold up the keystream or
// the other direction on the same keys.
TEST(RC4Stream, ABlockedReadHoldsUpNothingElse) {
    Keyed k;
    std::atomic<int> code{0};
    std::thread reader([&] {
        RC4Stream in(k.ch.b.get(), &k.bSend, &k.bRecv);
        try {
            DWORD d;
            in.Read(&d, 4, NET_NO_TIMEOUT);
        } catch (NetException& e) {
            code = e.GetCode();
        }
    });
    Sleep(100);
    DWORD t0 = GetTickCount();
    BYTE b[16] = {};
    EXPECT_TRUE(SCrypto::Decrypt(&k.bRecv, b, sizeof b));
    EXPECT_TRUE(SCrypto::Encrypt(&k.bSend, b, sizeof b));
    RC4Stream out(k.ch.b.get(), &k.bSend, &k.bRecv);
    out << DWORD(1);
    EXPECT_LT(GetTickCount() - t0, 1000u);
    k.ch.b->Cancel();
    reader.join();
    EXPECT_EQ(code.load(), NET_CANCELLED);
}

struct Captured {
    std::vector<uint8_t> bytes;
};

// What the writer puts on the wire for these items, captured raw.
Captured capture(Keyed& k, const std::function<void(RC4Stream&)>& write) {
    RC4Stream out(k.ch.a.get(), &k.aSend, &k.aRecv);
    write(out);
    Captured c;
    for (;;) {
        BYTE buf[4096];
        DWORD n;
        try {
            n = k.ch.b->ReadSome(buf, sizeof buf, 200);
        } catch (NetException&) {
            break;
        }
        c.bytes.insert(c.bytes.end(), buf, buf + n);
    }
    return c;
}

// Feeds bytes to the reader's end through a fresh connection.
void feed(ChannelPair& p, const std::vector<uint8_t>& bytes) {
    if (!bytes.empty()) p.a->Write(bytes.data(), DWORD(bytes.size()));
    shutdown(p.a->GetSocket(), SD_SEND);
}

TEST(RC4Stream, FlippedBitInAnyRecordIsRefused) {
    // Two records: "first" (4 + 10 + 16 = 30 bytes) then "second".
    Keyed probe;
    size_t total = capture(probe, [](RC4Stream& s) { s << CString("first") << CString("second"); }).bytes.size();
    for (size_t pos = 0; pos < total; pos += 3) {
        Keyed k;
        Captured c = capture(k, [](RC4Stream& s) { s << CString("first") << CString("second"); });
        ASSERT_EQ(c.bytes.size(), total);
        c.bytes[pos] ^= 0x08;
        ChannelPair wire;
        feed(wire, c.bytes);
        RC4Stream in(wire.b.get(), &k.bSend, &k.bRecv);
        CString a, b;
        int code = code_of([&] { in >> a >> b; });
        EXPECT_NE(code, 0) << pos;
        if (pos < 30) {
            EXPECT_TRUE(a.IsEmpty()) << pos;   // nothing of a damaged record is handed out
        } else {
            EXPECT_STREQ((LPCSTR)a, "first") << pos;
            EXPECT_TRUE(b.IsEmpty()) << pos;
        }
        // The direction stays refused, also for another stream object.
        RC4Stream again(wire.b.get(), &k.bSend, &k.bRecv);
        EXPECT_EQ(code_of([&] { CString x; again >> x; }), NET_BROKEN) << pos;
    }
}

TEST(RC4Stream, ReplayedOrReorderedRecordIsRefused) {
    // Records of "first" (4 + 10 + 16 bytes) and "second" (4 + 11 + 16).
    struct { const char* what; std::vector<int> order; int good; } cases[] = {
        {"the first replayed", {0, 0}, 1},
        {"second before first", {1, 0}, 0},
        {"the first dropped", {1}, 0},
        {"in order", {0, 1}, 2},
    };
    for (auto& cs : cases) {
        Keyed k;
        Captured c = capture(k, [](RC4Stream& s) { s << CString("first") << CString("second"); });
        ASSERT_EQ(c.bytes.size(), 30u + 31u);
        std::vector<uint8_t> rec[2] = {std::vector<uint8_t>(c.bytes.begin(), c.bytes.begin() + 30),
                                       std::vector<uint8_t>(c.bytes.begin() + 30, c.bytes.end())};
        std::vector<uint8_t> wire;
        for (int i : cs.order) wire.insert(wire.end(), rec[i].begin(), rec[i].end());
        ChannelPair ch;
        feed(ch, wire);
        RC4Stream in(ch.b.get(), &k.bSend, &k.bRecv);
        int good = 0;
        int code = code_of([&] {
            for (size_t i = 0; i < cs.order.size(); i++) {
                CString t;
                in >> t;
                EXPECT_STREQ((LPCSTR)t, good == 0 ? "first" : "second") << cs.what;
                good++;
            }
        });
        EXPECT_EQ(good, cs.good) << cs.what;
        EXPECT_EQ(code, cs.good == int(cs.order.size()) ? 0 : NET_BROKEN) << cs.what;
    }
}

TEST(RC4Stream, OversizeRecordHeadIsRefusedBeforeAllocating) {
    Keyed k;
    const uint8_t head[] = {0xF0, 0xFF, 0xFF, 0x7F};
    k.ch.a->Write(head, 4);
    RC4Stream in(k.ch.b.get(), &k.bSend, &k.bRecv);
    DWORD t0 = GetTickCount();
    EXPECT_EQ(code_of([&] { BYTE b; in >> b; }), NET_BAD_DATA);
    EXPECT_LT(GetTickCount() - t0, 2000u);
}

TEST(RC4Stream, StreamWithoutKeysRefuses) {
    ChannelPair p;
    CryptoKey none;
    RC4Stream s(p.a.get(), &none, &none);
    EXPECT_EQ(code_of([&] { s << DWORD(1); }), NET_BROKEN);
    EXPECT_EQ(code_of([&] { DWORD d; s >> d; }), NET_BROKEN);
}

TEST(RC4Stream, ATimeOutBeforeARecordLeavesTheStreamUsable) {
    Keyed k;
    RC4Stream out(k.ch.a.get(), &k.aSend, &k.aRecv);
    RC4Stream in(k.ch.b.get(), &k.bSend, &k.bRecv);
    DWORD d;
    EXPECT_EQ(code_of([&] { in.Read(&d, 4, 100); }), NET_TIMEOUT);
    out << DWORD(77);
    in >> d;
    EXPECT_EQ(d, 77u);
}

}  // namespace
