// The chat's byte stream between two real ends: characters and tags in
// order, the writer's batching, the end on either side, a partner who
// stops reading, and a partner who never stops sending.
#include "chat_fixture.h"

#include <net_stream.h>

#include "chat/chat_builder.h"
#include "contacts/event_policy.h"
#include "manager/incoming_factory.h"

namespace {

struct Init {
    Init() { StartLayers(); }
} g_init;

BYTE* Tag(char b1, char b2) {
    BYTE* t = new BYTE[3];
    t[0] = (BYTE)b1;
    t[1] = (BYTE)b2;
    t[2] = 0;
    return t;
}

struct Pair {
    ChatLink link;
    ChatSink sa, sb;
    SChatRequest* a = NULL;
    SChatRequest* b = NULL;
    explicit Pair(int buffer = 0) : link(64001, 64002, buffer) {
        if (!link.ok) return;
        a = TakeA(link, sa.Wnd());
        b = TakeB(link, sb.Wnd());
        sa.chat = a;
        sb.chat = b;
    }
    ~Pair() {
        delete a;
        delete b;
    }
};

TEST(ChatStream, TagThenCharactersArriveInOrderAsTyped) {
    Pair p;
    ASSERT_TRUE(p.link.ok);
    ASSERT_TRUE(p.a->StartThreads());
    ASSERT_TRUE(p.b->StartThreads());
    ASSERT_TRUE(p.a->PostTag(Tag('E', 'N')));
    for (BYTE c : std::vector<BYTE>{'a', 'b', 8, 'c', 13}) ASSERT_TRUE(p.a->PostChar(c));
    ASSERT_TRUE(p.sb.PumpUntil([&] { return p.sb.chars.size() >= 9; }, 10000)) << p.sb.chars;
    EXPECT_EQ(std::string("<EN>ab\x08" "c\r"), p.sb.chars);
    // The other way round as well, at the same time.
    ASSERT_TRUE(p.b->PostTag(Tag('E', 'N')));
    ASSERT_TRUE(p.b->PostChar('z'));
    ASSERT_TRUE(p.sa.PumpUntil([&] { return p.sa.chars.size() >= 5; }, 10000));
    EXPECT_EQ("<EN>z", p.sa.chars);
    EXPECT_EQ(-1, p.sa.ended);
    EXPECT_EQ(-1, p.sb.ended);
}

TEST(ChatStream, HundredQueuedCharactersGoInWritesOfAtMost57Bytes) {
    Pair p;
    ASSERT_TRUE(p.link.ok);
    ASSERT_TRUE(p.a->StartThreads());
    ASSERT_TRUE(p.b->StartThreads());
    // Held while the keys pile up, as on a slow network.
    ASSERT_NE((DWORD)-1, SuspendThread(p.a->GetWriterThread()));
    ASSERT_TRUE(p.a->PostTag(Tag('E', 'N')));
    std::string typed;
    for (int i = 0; i < 100; ++i) {
        char c = (char)('a' + i % 26);
        typed += c;
        ASSERT_TRUE(p.a->PostChar((BYTE)c));
    }
    ResumeThread(p.a->GetWriterThread());
    ASSERT_TRUE(p.sb.PumpUntil([&] { return p.sb.chars.size() >= 104; }, 10000)) << p.sb.chars.size();
    EXPECT_EQ("<EN>" + typed, p.sb.chars);
    // 3 + 100 bytes: 57, then 46.
    EXPECT_EQ(2u, p.a->m_Writes.load());
    EXPECT_EQ(57u, p.a->m_LargestWrite.load());
}

TEST(ChatStream, ClosingOneSideEndsThePartnersChat) {
    Pair p;
    ASSERT_TRUE(p.link.ok);
    ASSERT_TRUE(p.a->StartThreads());
    ASSERT_TRUE(p.b->StartThreads());
    ASSERT_TRUE(p.a->PostChar('x'));
    ASSERT_TRUE(p.sb.PumpUntil([&] { return p.sb.chars == "x"; }, 10000));
    // B's user closes: the channel is cancelled, its own end comes too.
    p.b->CancelAll();
    ASSERT_TRUE(p.b->StopWriter(5000, FALSE));
    delete p.b;
    p.b = NULL;
    ASSERT_TRUE(p.sa.PumpUntil([&] { return p.sa.ended >= 0; }, 10000));
    EXPECT_EQ((int)SChatRequest::kEndedByPartner, p.sa.ended);
    EXPECT_EQ((DWORD)TX_ERROR, p.a->GetStatus());
    DWORD t0 = GetTickCount();
    EXPECT_TRUE(p.a->StopWriter(5000, TRUE));
    EXPECT_LT(GetTickCount() - t0, 2000u);
    EXPECT_FALSE(p.a->PostChar('y')) << "a chat the partner ended takes no more keys";
}

TEST(ChatStream, APartnerWhoStopsReadingEndsTheChatAsBroken) {
    Pair p(4096);
    ASSERT_TRUE(p.link.ok);
    p.a->m_WriteTimeout = 1500;
    ASSERT_TRUE(p.a->StartThreads());
    // B never starts its threads: nothing reads on its side.
    const DWORD t0 = GetTickCount();
    int posted = 0;
    ASSERT_TRUE(p.sa.PumpUntil([&] {
        // A typist's backlog, not a flood of our own: a few lines ahead of the writes.
        while (posted < 100000 && posted < (int)p.a->m_Writes.load() * 57 + 2000) {
            p.a->PostChar('q');
            ++posted;
        }
        return p.sa.ended >= 0;
    }, 60000)) << posted;
    EXPECT_EQ((int)SChatRequest::kEndedBroken, p.sa.ended);
    printf("stalled after %d characters posted, %u writes\n", posted, p.a->m_Writes.load());
    EXPECT_LT(GetTickCount() - t0, 30000u);
    // The writer is gone or goes at once; nobody waits for the partner.
    const DWORD t1 = GetTickCount();
    EXPECT_TRUE(p.a->StopWriter(3000, TRUE));
    EXPECT_LT(GetTickCount() - t1, 2000u);
}

TEST(ChatStream, AFloodFromThePartnerIsHeldBackWhileTheWindowIsBusy) {
    Pair p;
    ASSERT_TRUE(p.link.ok);
    ASSERT_TRUE(p.a->StartThreads());
    // B's side sends without end, straight on the stream.
    std::atomic<bool> stop{false};
    std::atomic<ULONGLONG> sent{0};
    SNetChannel* ch = p.b->GetChannel();
    CryptoKey* bs = p.b->m_pSendKey;
    CryptoKey* br = p.b->m_pReceiveKey;
    std::thread flood([&] {
        try {
            RC4Stream s(ch, bs, br);
            BYTE chunk[57];
            memset(chunk, 'f', sizeof chunk);
            while (!stop) {
                s.Write(chunk, sizeof chunk, 3000);
                sent += sizeof chunk;
            }
        } catch (...) {
        }
    });
    // The window does not pump for a while: what waits for it stays bounded.
    Sleep(1500);
    int queued = 0;
    MSG m;
    std::vector<MSG> held;
    while (PeekMessageA(&m, p.sa.Wnd(), WM_CHAT_PEER_CHAR, WM_CHAT_PEER_CHAR, PM_REMOVE)) {
        ++queued;
        held.push_back(m);
    }
    EXPECT_LE(queued, (int)SChatRequest::kMaxUnhandled);
    EXPECT_GE(queued, (int)SChatRequest::kMaxUnhandled / 2);
    for (MSG& x : held) DispatchMessageA(&x);
    // Once the window takes them, more come.
    const size_t before = p.sa.chars.size();
    DWORD tf = GetTickCount();
    ASSERT_TRUE(p.sa.PumpUntil([&] { return p.sa.chars.size() > before + 10000; }, 20000));
    printf("flood: %u chars in %u ms, sent %llu\n", (unsigned)(p.sa.chars.size() - before), (unsigned)(GetTickCount() - tf), (unsigned long long)sent.load());
    stop = true;
    p.b->CancelAll();
    flood.join();
    EXPECT_GT(sent.load(), 10000u);
}

class AllowAll : public ISenderFilter {
public:
    BOOL IsBlocked(DWORD) override { return FALSE; }
    DWORD GetPolicy(DWORD, WORD) override { return EVENT_POPUP; }
};

TEST(ChatBuilder, CodeThirtyOneBuildsTheIncomingChatOnAPeerConnectionOnly) {
    SIncomingFactory factory;
    AllowAll filter;
    factory.SetFilter(&filter);
    factory.SetOwnUid(64002);
    ChatSink owner;
    factory.SetOwner(owner.Wnd());
    ASSERT_TRUE(RegisterChatBuilder(factory));
    ChatLink link;
    ASSERT_TRUE(link.ok);
    STransaction* t = NULL;
    ASSERT_TRUE(factory.Create(&t, REQ_CHAT, link.b, link.bSend, link.bRecv, 64001));
    SChatRequest* c = dynamic_cast<SChatRequest*>(t);
    ASSERT_TRUE(c != NULL);
    link.b = NULL;
    link.bSend = link.bRecv = NULL;
    EXPECT_FALSE(c->m_bOutgoing);
    EXPECT_EQ(64001u, c->m_Uid);
    EXPECT_EQ(owner.Wnd(), c->m_hOwner);
    EXPECT_EQ((DWORD)EVENT_POPUP, c->GetEventFlags());
    IIncomingItem* item = dynamic_cast<IIncomingItem*>(t);
    ASSERT_TRUE(item != NULL);
    EXPECT_EQ(&c->m_strText, item->GetItemText());
    delete t;
    // No push carries a chat, and a system or own UID gets none on a peer connection.
    STransaction* push = NULL;
    BYTE body[4] = {};
    factory.Create(&push, REQ_CHAT, NULL, NULL, NULL, 64001, body, sizeof body);
    EXPECT_TRUE(push == NULL);
    std::unique_ptr<STcpChannel> unused(new STcpChannel(tag()));
    STransaction* sys = NULL;
    EXPECT_FALSE(factory.Create(&sys, REQ_CHAT, unused.get(), NULL, NULL, 42));
    EXPECT_FALSE(factory.Create(&sys, REQ_CHAT, unused.get(), NULL, NULL, 64002));
    EXPECT_TRUE(sys == NULL);
}

}  // namespace
