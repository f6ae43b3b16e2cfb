// The text message: the receiving side on a peer channel (forged UIDs,
// hostile lengths, slow bytes), the sending side's direct attempt and its
// fall-back to the server, the pushes the factory builds, the duplicate
// rule, and the round trips through the stand-in.
#include "requests_fixture.h"
#include "tx_fixture.h"

#include <mutex>
#include <thread>

#include "manager/incoming_factory.h"
#include "requests/core_builders.h"
#include "requests/text_message_request.h"
#include "session_fixture.h"
#include "transaction/server_request.h"

namespace {

// The global object's constructor runs before main, so the layers are started before the first
// test runs.
struct Init {
    Init() { StartLayers(); }
} g_init;

// What the sending side asks of the directory.
class MarkingDirectory : public IPeerDirectory {
public:
    // Fills in the UID and leaves the rest at the defaults of DynamicUserInfo.
    void GetUserNetInfo(DWORD uid, DynamicUserInfo* out) const override {
        DynamicUserInfo info;
        info.m_dwUID = uid;
        *out = info;
    }
    BYTE GetUserStatus(DWORD) const override { return STATUS_ONLINE; }
    BOOL IsInContactList(DWORD) const override { return TRUE; }
    std::unique_ptr<CryptoKey> NewPeerKey(DWORD) const override { return nullptr; }
    void SetConnectState(DWORD, DWORD) override {}
    void ApplyStatusList(CStatusList&) override {}
    void UpdateUserInfo(const UserInfo*) override {}
    // Appends without merging, so a test can tell one mark from two for the same user. The lock
    // allows the marks to come from another thread than the reader's.
    void SetDirectConnectResult(DWORD uid, BOOL ok) override {
        std::lock_guard<std::mutex> g(m_Lock);
        m_Marks.push_back(std::make_pair(uid, ok));
    }
    // Returns a copy made under the lock, so the caller can go through it while further marks come
    // in.
    std::vector<std::pair<DWORD, BOOL>> Marks() {
        std::lock_guard<std::mutex> g(m_Lock);
        return m_Marks;
    }

private:
    std::mutex m_Lock;
    std::vector<std::pair<DWORD, BOOL>> m_Marks;
};

class NoFilter : public ISenderFilter {
public:
    // Lets every sender through, so a body that the factory drops in these tests was not dropped
    // by the filter.
    BOOL IsBlocked(DWORD) override { return FALSE; }
    DWORD GetPolicy(DWORD, WORD) override { return 0; }
};

// Builds a body in wire order: recipient at offset 0, sender at 4, the text's length at 8, then
// the text and last the four bytes of the time. The push test patches and cuts bodies by these
// offsets, so a change of order here breaks it.
std::vector<BYTE> TextBody(DWORD recipient, DWORD sender, const CString& text, DWORD time) {
    BodyWriter w;
    *w << recipient << sender << text << time;
    return w.Bytes();
}

// ---- the receiving side of a peer connection

enum TextKind { TEXT_SHORT, TEXT_AT_BOUND, TEXT_OVER_BOUND, TEXT_HUGE_LENGTH };

// One body as the peer sends it, with the status the receiver must post and whether the peer must
// get its answer.
struct IncomingCase {
    const char* what;
    DWORD recipient;
    DWORD sender;
    TextKind kind;
    DWORD gapMs;       // between the body's items
    DWORD status;
    bool acked;
};

TEST(TextMessageIncoming, PeerBodyIsCheckedBeforeAnythingIsKept) {
    // The channel is opened as kAlice's, so this UID in the body contradicts the one the
    // connection belongs to.
    const DWORD forged = kAlice + 9;
    const IncomingCase cases[] = {
        {"a text to us", kBob, kAlice, TEXT_SHORT, 0, TX_OK, true},
        {"the longest text", kBob, kAlice, TEXT_AT_BOUND, 0, TX_OK, true},
        {"a forged sender", kBob, forged, TEXT_SHORT, 0, TX_REFUSED, false},
        {"a system sender", kBob, 1, TEXT_SHORT, 0, TX_REFUSED, false},
        {"another recipient", kBob + 1, kAlice, TEXT_SHORT, 0, TX_REFUSED, false},
        {"one byte over the bound", kBob, kAlice, TEXT_OVER_BOUND, 0, TX_NET_ERROR, false},
        {"a length of 2 GB", kBob, kAlice, TEXT_HUGE_LENGTH, 0, TX_NET_ERROR, false},
        // Each item comes within the bound, the body as a whole does not.
        {"slow bytes", kBob, kAlice, TEXT_SHORT, 700, TX_TIMEOUT, false},
    };
    DWORD time = 1700000000;
    for (const IncomingCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new time for each row: when the check of m_Time passes, the value came from this body
        // and not from an earlier one.
        ++time;
        PeerLink link;
        ASSERT_TRUE(link.ok);
        CString text = "EN:hello there";
        // The bound itself is still a legal length; the next line goes one character past it, so
        // the two rows pin the limit from both sides.
        if (c.kind == TEXT_AT_BOUND) text = CString('x', (int)STextMessageRequest::kMaxTextLength);
        if (c.kind == TEXT_OVER_BOUND) text = CString('x', (int)STextMessageRequest::kMaxTextLength + 1);
        STcpChannel* alice = link.pair.a.get();
        bool acked = false;
        // Starts at a value that is not the answer, so an ack that was never read cannot pass for
        // the 0 expected below.
        DWORD ack = 0xFFFFFFFF;
        // Alice needs a thread of her own because Run reads the body on this one. She captures the
        // locals by reference, so she must be joined before the loop pass ends.
        std::thread sender([&] {
            try {
                RC4Stream out(alice, link.aSend, link.aRecv);
                out << (WORD)REQ_TEXT_MESSAGE;
                out << c.recipient;
                if (c.gapMs) Sleep(c.gapMs);
                out << c.sender;
                if (c.gapMs) Sleep(c.gapMs);
                if (c.kind == TEXT_HUGE_LENGTH) {
                    // The length in little-endian order: FF FF FF 7F is 0x7FFFFFFF, or 2147483647.
                    // No text follows it, just the four bytes of the time, so a receiver that
                    // believed the length would wait for data that does not come.
                    const BYTE huge[4] = {0xFF, 0xFF, 0xFF, 0x7F};
                    out.Write(huge, 4);
                } else {
                    out << text;
                }
                if (c.gapMs) Sleep(c.gapMs);
                out << time;
                // Four seconds is longer than the receiver's own bound of 1.5 s, so Alice is still
                // listening when he decides. If no answer comes, the read throws and acked stays
                // false.
                out.Read(&ack, 4, 4000);
                acked = true;
            } catch (NetException&) {
            }
        });
        // The channel and the keys are taken out of the link here and handed to the request below,
        // so the link no longer owns them.
        SNetChannel* ch = link.TakeB();
        CryptoKey* s = link.Take(link.bSend);
        CryptoKey* r = link.Take(link.bRecv);
        WORD code = 0;
        {
            // The request expects a stream that stands just behind the code, so the code is read
            // first. RC4 is a stream cipher: the same key objects go on to the request, because
            // fresh ones would be two bytes behind and decrypt the body to garbage.
            RC4Stream in(ch, s, r);
            in >> code;
        }
        EXPECT_EQ(REQ_TEXT_MESSAGE, code);
        // The list of received texts is shared by the whole process, so what earlier rows and
        // tests left in it must go.
        STextDuplicates::Received().Clear();
        MessageLog manager;
        // kAlice is the user this channel belongs to. The sender in the body is held against it,
        // which is why both the forged UID and UID 1 are refused here.
        STextMessageRequest* t = new STextMessageRequest(ch, s, r, kAlice, manager.Wnd());
        // The own user, against whom the body's recipient is checked: kBob + 1 does not match and
        // is refused.
        t->m_OtherUid = kBob;
        // The bound covers the body as a whole. The slow row pauses three times for 700 ms, 2100
        // ms together, so it times out although no single pause reaches 1500 ms.
        t->m_ReadTimeout = 1500;
        DWORD start = GetTickCount();
        t->Run();
        PostedMessage m;
        EXPECT_TRUE(manager.Wait(WM_TRANSACTION_DONE(REQ_TEXT_MESSAGE), 10000, &m));
        // Well above the read bound but finite: a hostile length or a slow sender must not hold
        // the receiver.
        EXPECT_LT(GetTickCount() - start, 8000u);
        EXPECT_EQ((WPARAM)c.status, m.wp);
        EXPECT_EQ(REQ_TEXT_MESSAGE, t->GetCode());
        // The UID stays that of the connection, also where the body named somebody else.
        EXPECT_EQ(kAlice, t->m_Uid);
        if (c.status == TX_OK) {
            EXPECT_EQ(kBob, t->m_OtherUid);
            EXPECT_TRUE(t->m_strText == text);
            EXPECT_EQ(time, t->m_Time);
        } else {
            EXPECT_TRUE(t->m_strText.IsEmpty());   // nothing of the body is kept
            EXPECT_EQ(0u, t->m_Time);
        }
        // Deleted before the join on purpose: where no answer was sent, closing this end wakes
        // Alice from her read, and the join need not sit out her four seconds.
        delete t;   // and Bob's channel with it
        sender.join();
        EXPECT_EQ(c.acked, acked);
        if (c.acked) {
            EXPECT_EQ(0u, ack);
        }
    }
}

TEST(TextMessageIncoming, ResendIsAcknowledgedButNotDeliveredAgain) {
    // Cleared once, before the loop and not inside it: the second pass must find what the first
    // one recorded.
    STextDuplicates::Received().Clear();
    const DWORD time = 1700001234;
    DWORD statuses[3] = {};
    // All three carry the same sender and time. The second repeats the first and is a duplicate;
    // the third differs in its text alone and counts as new.
    const CString texts[3] = {"EN:again", "EN:again", "EN:again, changed"};
    for (int i = 0; i < 3; ++i) {
        PeerLink link;
        ASSERT_TRUE(link.ok);
        STcpChannel* alice = link.pair.a.get();
        DWORD ack = 0xFFFFFFFF;
        std::thread sender([&] {
            try {
                RC4Stream out(alice, link.aSend, link.aRecv);
                out << (WORD)REQ_TEXT_MESSAGE << kBob << kAlice << texts[i] << time;
                out.Read(&ack, 4, 4000);
            } catch (NetException&) {
            }
        });
        // Every pass has its own link and request, as when a sender connects anew, so what links
        // the passes is the shared list of received texts.
        SNetChannel* ch = link.TakeB();
        CryptoKey* s = link.Take(link.bSend);
        CryptoKey* r = link.Take(link.bRecv);
        {
            RC4Stream in(ch, s, r);
            WORD code = 0;
            in >> code;
        }
        MessageLog manager;
        STextMessageRequest* t = new STextMessageRequest(ch, s, r, kAlice, manager.Wnd());
        t->m_OtherUid = kBob;
        t->Run();
        PostedMessage m;
        EXPECT_TRUE(manager.Wait(WM_TRANSACTION_DONE(REQ_TEXT_MESSAGE), 10000, &m));
        // The status tells the two outcomes apart on the receiving side, while the sender sees the
        // same 0 on each pass.
        statuses[i] = (DWORD)m.wp;
        delete t;
        sender.join();
        EXPECT_EQ(0u, ack) << i;   // the sender may stop either way
    }
    EXPECT_EQ((DWORD)TX_OK, statuses[0]);
    EXPECT_EQ((DWORD)TX_REFUSED, statuses[1]);
    EXPECT_EQ((DWORD)TX_OK, statuses[2]);
}

TEST(TextDuplicates, SameSenderTimeAndTextWithinTenMinutes) {
    // A list of its own, apart from the shared one, with the clock passed in as an argument: ten
    // minutes are tested without waiting.
    STextDuplicates d;
    const DWORD t0 = 5000000;
    EXPECT_FALSE(d.CheckAndRecord(kAlice, 100, "EN:a", t0));
    struct Case {
        const char* what;
        DWORD sender, time;
        const char* text;
        DWORD now;
        BOOL duplicate;
    };
    const Case cases[] = {
        {"the same a second later", kAlice, 100, "EN:a", t0 + 1000, TRUE},
        {"another send time", kAlice, 101, "EN:a", t0 + 1000, FALSE},
        {"another text", kAlice, 100, "EN:b", t0 + 1000, FALSE},
        {"another sender", kAlice + 1, 100, "EN:a", t0 + 1000, FALSE},
        {"the same just inside ten minutes", kAlice, 100, "EN:a", t0 + STextDuplicates::kWindowMs, TRUE},
    };
    // The rows run in order against one list, so the rows that are new are recorded too. The last
    // row lies exactly kWindowMs after the first record and is still a duplicate: the limit is
    // inclusive.
    for (const Case& c : cases) EXPECT_EQ(c.duplicate, d.CheckAndRecord(c.sender, c.time, c.text, c.now)) << c.what;
    // Past ten minutes the first is forgotten: the same text is new again.
    EXPECT_FALSE(d.CheckAndRecord(kAlice, 100, "EN:a", t0 + STextDuplicates::kWindowMs + 1));
    // The line above recorded the text anew, so one millisecond later it is a duplicate again.
    // That line also shows that a hit does not extend the window: the repeats at t0 + 1000 and t0
    // + kWindowMs did not keep the first record alive.
    EXPECT_TRUE(d.CheckAndRecord(kAlice, 100, "EN:a", t0 + STextDuplicates::kWindowMs + 2));
}

// ---- the pushes

TEST(TextMessagePush, FactoryBuildsCodesSevenAndTwelveForTheOwnUserOnly) {
    STextDuplicates::Received().Clear();
    SIncomingFactory factory;
    NoFilter filter;
    factory.SetFilter(&filter);
    // The builder compares the recipient in a body with this UID and drops texts meant for others.
    factory.SetOwnUid(kBob);
    ASSERT_TRUE(RegisterCoreRequestBuilders(factory));

    std::vector<BYTE> huge = TextBody(kBob, kAlice, "", 7);
    // Two UIDs of four bytes each come first, so the length occupies bytes 8 to 11. In
    // little-endian order it becomes 0x7FFFFFFF.
    huge[8] = 0xFF, huge[9] = 0xFF, huge[10] = 0xFF, huge[11] = 0x7F;   // the text's length
    std::vector<BYTE> cut = TextBody(kBob, kAlice, "EN:cut", 8);
    // Takes three of the four bytes of the time and leaves the text whole, so the body fails at
    // its very last item.
    cut.resize(cut.size() - 3);
    struct Case {
        const char* what;
        WORD code;
        std::vector<BYTE> body;
        DWORD sender;   // 0: nothing built
    };
    // The order matters: the last row repeats the first one's sender, time and text, and is
    // dropped because the first was built. The other rows have times of their own and so cannot be
    // duplicates. UID 1 is accepted as a sender here, though it is refused on a peer channel.
    const Case cases[] = {
        {"a relayed text", REQ_TEXT_MESSAGE_ALT, TextBody(kBob, kAlice, "EN:one", 1), kAlice},
        {"a push of 12", REQ_TEXT_MESSAGE, TextBody(kBob, kAlice, "EN:two", 2), kAlice},
        {"a system text", REQ_TEXT_MESSAGE_ALT, TextBody(kBob, 1, "EN:news", 3), 1},
        {"another recipient", REQ_TEXT_MESSAGE_ALT, TextBody(kBob + 1, kAlice, "EN:x", 4), 0},
        {"the own user as sender", REQ_TEXT_MESSAGE_ALT, TextBody(kBob, kBob, "EN:x", 5), 0},
        {"a text over the bound", REQ_TEXT_MESSAGE_ALT,
         TextBody(kBob, kAlice, CString('x', (int)STextMessageRequest::kMaxTextLength + 1), 6), 0},
        {"a length of 2 GB", REQ_TEXT_MESSAGE_ALT, huge, 0},
        {"a cut body", REQ_TEXT_MESSAGE_ALT, cut, 0},
        {"an empty body", REQ_TEXT_MESSAGE_ALT, {}, 0},
        {"the relayed text again", REQ_TEXT_MESSAGE_ALT, TextBody(kBob, kAlice, "EN:one", 1), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        STransaction* t = NULL;
        // TRUE means that the code was accepted, not that something was built: for a bad body
        // Create still returns TRUE and leaves t NULL. The 1 passed as the UID does not end up in
        // the request, as m_Uid comes from the body.
        ASSERT_TRUE(factory.Create(&t, c.code, NULL, NULL, NULL, 1, c.body.data(), (DWORD)c.body.size()));
        if (c.sender == 0) {
            EXPECT_EQ(nullptr, t);
            // Has nothing to do when the check above holds; it frees the request when the check
            // fails.
            delete t;
            continue;
        }
        STextMessageRequest* text = dynamic_cast<STextMessageRequest*>(t);
        ASSERT_NE(nullptr, text);
        // A push that came as 7 reports 12 as well, so the code that handles finished texts has
        // one code to look for.
        EXPECT_EQ(REQ_TEXT_MESSAGE, t->GetCode());
        EXPECT_EQ(c.sender, t->m_Uid);
        EXPECT_EQ(kBob, text->m_OtherUid);
        EXPECT_EQ((DWORD)TX_OK, t->GetStatus());
        EXPECT_FALSE(text->m_bOutgoing);
        delete t;
    }
    // From a peer only 12 is taken; 7 is the server's.
    STcpChannel* peer = new STcpChannel(tag(4));
    STransaction* t = NULL;
    // With a channel there is no body to pass: the request is built first and reads its body from
    // the channel when it runs.
    ASSERT_TRUE(factory.Create(&t, REQ_TEXT_MESSAGE, peer, NULL, NULL, kAlice));
    ASSERT_NE(nullptr, dynamic_cast<STextMessageRequest*>(t));
    EXPECT_EQ(kBob, static_cast<STextMessageRequest*>(t)->m_OtherUid);
    delete t;
    // A local object, unlike the channel above: when Create refuses, the channel stays with the
    // caller, and Create must not delete it.
    STcpChannel other(tag(4));
    EXPECT_FALSE(factory.Create(&t, REQ_TEXT_MESSAGE_ALT, &other, NULL, NULL, kAlice));
}

// ---- the sending side

// The race is given: the link made beforehand is the connection it won.
class ReadyTextRequest : public STextMessageRequest {
public:
    ReadyTextRequest(HWND owner, LPCSTR text) : STextMessageRequest(kBob, kAlice, text, owner, TRUE) {}
    // Touches no network. It succeeds exactly when the test gave the request a channel beforehand,
    // and otherwise sets the status a failed connection would leave.
    BOOL ConnectPeer(BOOL, const DWORD*) override {
        InterlockedIncrement(&m_Connects);
        if (m_pChannel == NULL) m_Status = TX_UNREACHABLE;
        return m_pChannel != NULL;
    }
    // Counts the attempts, so a test can show that a request ended before it tried to connect.
    volatile LONG m_Connects = 0;
};

enum BobAnswer { BOB_ACKS, BOB_CLOSES, BOB_SAYS_FIVE, BOB_IS_SILENT, BOB_NOT_THERE };

// What both ends saw of one send: status, fellBack, sentTime and marks come from Alice's side;
// code, recipient, sender, text and time are what Bob read.
struct OutgoingRun {
    DWORD status = 0xFFFFFFFF;
    BOOL fellBack = FALSE;
    WORD code = 0;
    DWORD recipient = 0, sender = 0, time = 0, sentTime = 0;
    CString text;
    std::vector<std::pair<DWORD, BOOL>> marks;
};

// Runs one direct send from start to end, with Bob played by a thread on the other end of the
// link. With cancel set, the request is cancelled before it runs.
OutgoingRun RunOutgoing(BobAnswer answer, SServerSession* session = NULL, bool cancel = false) {
    OutgoingRun run;
    MarkingDirectory directory;
    EnvScope scope;
    scope.env.ownUid = kAlice;
    scope.env.contacts = &directory;
    scope.env.session = session;
    PeerLink link;
    EXPECT_TRUE(link.ok);
    MessageLog owner;
    ReadyTextRequest* r = new ReadyTextRequest(owner.Wnd(), "EN:direct");
    // Must stay below the 8000 ms for which a silent Bob holds the connection, so that it is Alice
    // who gives up first.
    r->m_ReadTimeout = 1500;
    // The time is already set by the constructor. It is noted before Run, so the comparison later
    // shows that the body carries this very value.
    run.sentTime = r->m_Time;
    if (answer != BOB_NOT_THERE) {
        r->SetChannel(std::unique_ptr<SNetChannel>(link.TakeA()));
        r->SetKeys(link.Take(link.aSend), link.Take(link.aRecv));
    }
    if (cancel) r->Cancel();
    STcpChannel* bob = link.pair.b.get();
    // Keeps a silent Bob from closing before Alice's result is in; otherwise that case would turn
    // into the one where he hangs up.
    HANDLE done = CreateEventA(NULL, TRUE, FALSE, NULL);
    std::thread peer([&] {
        if (answer == BOB_NOT_THERE) return;
        try {
            RC4Stream io(bob, link.bSend, link.bRecv);
            // These fields are written on the peer's thread, so they may be read after the join
            // and not before.
            io >> run.code >> run.recipient >> run.sender >> run.text >> run.time;
            if (answer == BOB_ACKS) io << (DWORD)0;
            if (answer == BOB_SAYS_FIVE) io << (DWORD)5;
            if (answer == BOB_IS_SILENT) WaitForSingleObject(done, 8000);
        } catch (NetException&) {
        }
        bob->Close();
    });
    r->Run();
    PostedMessage m;
    EXPECT_TRUE(owner.Wait(WM_TRANSACTION_DONE(REQ_TEXT_MESSAGE), 30000, &m));
    EXPECT_EQ((LPARAM)r, m.lp);
    // Listens for another 300 ms: a failed direct attempt followed by the fall-back must still
    // post one result, not two.
    EXPECT_EQ(0, owner.Drain(WM_TRANSACTION_DONE(REQ_TEXT_MESSAGE), 300));   // once only
    run.status = (DWORD)m.wp;
    run.fellBack = r->m_bFellBack;
    // The order matters: the event frees a silent Bob and Cancel frees one stuck in a read, so the
    // join can return. The handle is closed after that because the thread may be waiting on it.
    SetEvent(done);
    bob->Cancel();
    peer.join();
    CloseHandle(done);
    delete r;
    // Copied out because the directory is a local and ends with this function.
    run.marks = directory.Marks();
    return run;
}

TEST(TextMessageOutgoing, DirectTextNeedsTheAcknowledgement) {
    struct Case {
        const char* what;
        BobAnswer answer;
        DWORD status;
        BOOL fellBack;
    };
    // Without a session the fall-back ends unreachable: what matters is that it was taken.
    const Case cases[] = {
        {"acknowledged", BOB_ACKS, TX_OK, FALSE},
        {"hangs up after the body", BOB_CLOSES, TX_UNREACHABLE, TRUE},
        {"answers 5", BOB_SAYS_FIVE, TX_UNREACHABLE, TRUE},
        {"never answers", BOB_IS_SILENT, TX_UNREACHABLE, TRUE},
        {"cannot be reached", BOB_NOT_THERE, TX_UNREACHABLE, TRUE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OutgoingRun run = RunOutgoing(c.answer);
        EXPECT_EQ(c.status, run.status);
        EXPECT_EQ(c.fellBack, run.fellBack);
        // Bob has the whole body even where the send counts as failed. That is why a fall-back can
        // deliver a text twice and the receiver needs the duplicate rule.
        if (c.answer != BOB_NOT_THERE) {
            EXPECT_EQ(REQ_TEXT_MESSAGE, run.code);
            EXPECT_EQ(kBob, run.recipient);
            EXPECT_EQ(kAlice, run.sender);
            EXPECT_TRUE(run.text == "EN:direct");
            EXPECT_EQ(run.sentTime, run.time);
        }
        if (c.fellBack) {
            // One failed attempt leaves one mark for Bob, with FALSE; a direct success leaves
            // none.
            ASSERT_EQ(1u, run.marks.size());
            EXPECT_EQ(kBob, run.marks[0].first);
            EXPECT_FALSE(run.marks[0].second);
        } else {
            EXPECT_TRUE(run.marks.empty());
        }
    }
}

TEST(TextMessageOutgoing, CancelledSendDoesNotFallBack) {
    // Without the cancel this same run falls back, ends as TX_UNREACHABLE and leaves a mark, as
    // the table above shows. The cancel must suppress all three.
    OutgoingRun run = RunOutgoing(BOB_NOT_THERE, NULL, true);
    EXPECT_EQ((DWORD)TX_CANCELLED, run.status);
    EXPECT_FALSE(run.fellBack);
    EXPECT_TRUE(run.marks.empty());
}

TEST(TextMessageOutgoing, TextOverTheBoundIsRefusedBeforeSending) {
    EnvScope scope;
    MessageLog owner;
    // The length is checked ahead of both routes: no connection is tried with TRUE, and nothing
    // goes to the server with FALSE.
    for (BOOL direct : {TRUE, FALSE}) {
        ReadyTextRequest* r =
            new ReadyTextRequest(owner.Wnd(), CString('x', (int)STextMessageRequest::kMaxTextLength + 1));
        r->m_bDirect = direct;
        r->Run();
        PostedMessage m;
        EXPECT_TRUE(owner.Wait(WM_TRANSACTION_DONE(REQ_TEXT_MESSAGE), 5000, &m));
        EXPECT_EQ((WPARAM)TX_REFUSED, m.wp);
        EXPECT_EQ(0, r->m_Connects);
        EXPECT_FALSE(r->m_bQueued);
        delete r;
    }
}

// ---- through the stand-in

const DWORD A = 40001, B = 40002, C = 40003;

// Makes one client's session the one that server requests use. The end sets NULL and does not
// bring back an earlier session, so scopes must follow one another and not nest. Declare it after
// the client, so that the pointer is cleared before the session goes.
struct SessionScope {
    explicit SessionScope(SServerSession* s) { SServerRequest::s_pSession = s; }
    ~SessionScope() { SServerRequest::s_pSession = NULL; }
};

// A running server with its users. The keys are in the order of the users given, so keys[0]
// belongs to the first of them.
struct Users {
    StandIn server;
    DWORD hServer = 0;
    std::vector<DWORD> keys;
    // The stand-in's switches follow the users.
    explicit Users(const std::vector<StandIn::UserSpec>& users, const char* a1 = NULL, const char* a2 = NULL,
                   const char* a3 = NULL) {
        std::vector<std::string> args;
        for (const char* a : {a1, a2, a3})
            if (a != NULL) args.push_back(a);
        // The server's key and the users are made before Start, and a 0 among the keys means that
        // making one failed.
        hServer = server.ServerKey();
        keys = server.AddUsers(users);
        for (DWORD k : keys) EXPECT_NE(0u, k);
        EXPECT_TRUE(hServer && server.Start(args));
    }
};

// The end of one send through the server. The results met in these tests are 0 for accepted, 3 for
// a full share, 4 for an unknown or system recipient, 6 for a foreign sender and 7 for a blocked
// one.
struct Sent {
    DWORD status;
    WORD result;
    DWORD time;
};

// Sends without a direct attempt, through the session that SessionScope has set. The request lives
// on the stack, so its result must be awaited before returning.
Sent SendQueued(DWORD recipient, DWORD sender, LPCSTR text) {
    MessageLog owner;
    STextMessageRequest r(recipient, sender, text, owner.Wnd(), FALSE);
    r.Run();
    PostedMessage m;
    EXPECT_TRUE(owner.Wait(WM_TRANSACTION_DONE(REQ_TEXT_MESSAGE), 20000, &m));
    // Holds for refused texts too: the flag says that the server's route was taken, not that the
    // text was accepted.
    EXPECT_TRUE(r.m_bQueued);
    return Sent{(DWORD)m.wp, r.m_Result, r.m_Time};
}

// The pushes of code 7 as the factory of the given user builds them.
std::vector<STextMessageRequest*> BuildTexts(const std::vector<PushRecord>& pushes, DWORD own) {
    SIncomingFactory factory;
    NoFilter filter;
    factory.SetFilter(&filter);
    factory.SetOwnUid(own);
    RegisterCoreRequestBuilders(factory);
    std::vector<STextMessageRequest*> out;
    for (const PushRecord& p : pushes) {
        if (p.code != REQ_TEXT_MESSAGE_ALT) continue;
        STransaction* t = NULL;
        // The builder consults the shared list of received texts, so building the same pushes
        // twice yields nothing the second time unless the list is cleared in between. Dropped
        // pushes leave t NULL, and the result is then shorter than the input. The caller deletes
        // what it gets.
        factory.Create(&t, p.code, NULL, NULL, NULL, 1, p.body.data(), (DWORD)p.body.size());
        if (t != NULL) out.push_back(static_cast<STextMessageRequest*>(t));
    }
    return out;
}

std::vector<PushRecord> TextPushes(TestSink& sink) {
    std::vector<PushRecord> out;
    for (const PushRecord& p : sink.Pushes())
        if (p.code == REQ_TEXT_MESSAGE_ALT) out.push_back(p);
    return out;
}

// Polls every 20 ms until at least n text pushes are there. The unsigned subtraction stays right
// when the tick count wraps around.
bool WaitTextPushes(TestSink& sink, size_t n, DWORD ms) {
    DWORD start = GetTickCount();
    while (TextPushes(sink).size() < n) {
        if (GetTickCount() - start > ms) return false;
        Sleep(20);
    }
    return true;
}

TEST(StandInTexts, OnlineRecipientGetsPushSevenAndRefusalsCarryTheirResult) {
    STextDuplicates::Received().Clear();
    Users u({{A, {B}}, {B, {}}, {C, {}}});
    // Both are online before the first send, so the text is relayed at once and not kept.
    Client a(u.server, A, u.keys[0], u.hServer), b(u.server, B, u.keys[1], u.hServer);
    ASSERT_TRUE(b.Online());
    ASSERT_TRUE(a.Online());
    SessionScope scope(&a.m_Session);

    Sent ok = SendQueued(B, A, "EN:through the server");
    EXPECT_EQ((DWORD)TX_OK, ok.status);
    EXPECT_EQ(0, ok.result);
    ASSERT_TRUE(WaitTextPushes(b.m_Sink, 1, 10000));
    std::vector<STextMessageRequest*> got = BuildTexts(TextPushes(b.m_Sink), B);
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(A, got[0]->m_Uid);
    EXPECT_TRUE(got[0]->m_strText == "EN:through the server");
    EXPECT_EQ(ok.time, got[0]->m_Time);
    for (auto* t : got) delete t;

    struct Case {
        const char* what;
        DWORD recipient, sender;
        WORD result;
    };
    const Case refused[] = {
        {"an unknown recipient", 49999, A, 4},
        {"a system recipient", 5, A, 4},
        {"a sender other than the logged-in user", B, C, 6},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        Sent s = SendQueued(c.recipient, c.sender, "EN:nope");
        EXPECT_EQ((DWORD)TX_REFUSED, s.status);
        EXPECT_EQ(c.result, s.result);
    }
    // A refused text must not cost the sender his session.
    EXPECT_EQ((DWORD)SESSION_ONLINE, a.m_Session.GetState());
    // An absence cannot be waited for, so a wrongly relayed text gets 300 ms to show up before the
    // count.
    Sleep(300);
    EXPECT_EQ(1u, TextPushes(b.m_Sink).size());   // nothing of the refused ones arrived
}

TEST(StandInTexts, OfflineRecipientGetsTheTextsInOrderAtHisNextLoginOnce) {
    STextDuplicates::Received().Clear();
    Users u({{A, {B}}, {B, {}}, {C, {}}});
    Client a(u.server, A, u.keys[0], u.hServer);
    ASSERT_TRUE(a.Online());
    SessionScope scope(&a.m_Session);
    const char* texts[] = {"EN:first", "EN:second", "EN:third"};
    // The loop copies the pointers out of the array, so comparing t with texts[1] picks the second
    // pass by address, not by content.
    for (const char* t : texts) {
        Sent s = SendQueued(B, A, t);
        EXPECT_EQ((DWORD)TX_OK, s.status);
        // Between B's texts, one for C: B's login leaves it kept.
        if (t == texts[1]) EXPECT_EQ((DWORD)TX_OK, SendQueued(C, A, "EN:for C").status);
    }
    // Four stored texts: three for B and the one for C.
    EXPECT_TRUE(u.server.WaitEvent("stored result 0", 5000, 4));
    {
        // The inner block ends this session before B logs in again below.
        Client b(u.server, B, u.keys[1], u.hServer);
        ASSERT_TRUE(b.Online());
        ASSERT_TRUE(WaitTextPushes(b.m_Sink, 3, 10000));
        std::vector<STextMessageRequest*> got = BuildTexts(TextPushes(b.m_Sink), B);
        ASSERT_EQ(3u, got.size());
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_TRUE(got[i]->m_strText == texts[i]) << i;
            EXPECT_EQ(A, got[i]->m_Uid);
            EXPECT_EQ(REQ_TEXT_MESSAGE, got[i]->GetCode());
            delete got[i];
        }
    }
    EXPECT_TRUE(u.server.WaitEvent("stored texts to 40002: 3 pushed", 5000));
    // Deleted once pushed: the next login brings none.
    Client again(u.server, B, u.keys[1], u.hServer);
    ASSERT_TRUE(again.Online());
    // Time for a text to arrive that should have been deleted.
    Sleep(500);
    EXPECT_TRUE(TextPushes(again.m_Sink).empty());
    Client c(u.server, C, u.keys[2], u.hServer);
    ASSERT_TRUE(c.Online());
    ASSERT_TRUE(WaitTextPushes(c.m_Sink, 1, 10000));
    std::vector<STextMessageRequest*> forC = BuildTexts(TextPushes(c.m_Sink), C);
    ASSERT_EQ(1u, forC.size());
    EXPECT_TRUE(forC[0]->m_strText == "EN:for C");
    delete forC[0];
}

// Kept texts come with the recipient's going online, which the session's
// first packet after the login's answer brings at once: not 3 s later with
// the first keep-alive (the interval is 300 s here).
TEST(StandInTexts, KeptTextsArriveWithTheLoginWithoutWaitingForAKeepAlive) {
    STextDuplicates::Received().Clear();
    Users u({{A, {B}}, {B, {}}}, "--keepalive", "300000");
    Client a(u.server, A, u.keys[0], u.hServer);
    ASSERT_TRUE(a.Online());
    SessionScope scope(&a.m_Session);
    for (const char* t : {"EN:kept one", "EN:kept two"}) EXPECT_EQ((DWORD)TX_OK, SendQueued(B, A, t).status);
    ASSERT_TRUE(u.server.WaitEvent("stored result 0", 5000, 2)) << u.server.Events();
    Client b(u.server, B, u.keys[1], u.hServer);
    // Waits for the login and not for the online state, so the time allowed below starts as early
    // as possible.
    ASSERT_TRUE(b.LoggedIn());
    // 1500 ms is half of the 3 s after which the first keep-alive would come, so a delivery that
    // waited for it fails here.
    EXPECT_TRUE(WaitTextPushes(b.m_Sink, 2, 1500)) << u.server.Events();
    EXPECT_TRUE(u.server.WaitEvent("stored texts to 40002: 2 pushed", 1000)) << u.server.Events();
}

// The offline queue is shared: one sender fills only his share of it, and
// another sender's text is still kept.
TEST(StandInTexts, OneSenderFillsNoMoreThanHisShareOfAnOfflineQueue) {
    STextDuplicates::Received().Clear();
    Users u({{A, {B}}, {B, {}}, {C, {B}}});
    Client a(u.server, A, u.keys[0], u.hServer), c(u.server, C, u.keys[2], u.hServer);
    ASSERT_TRUE(a.Online());
    ASSERT_TRUE(c.Online());
    // The texts numbered 0 to 19 fill the share; the 21st must be refused.
    const int share = 20;
    {
        SessionScope scope(&a.m_Session);
        for (int i = 0; i < share; ++i) {
            std::string text = "EN:from A " + std::to_string(i);
            ASSERT_EQ((DWORD)TX_OK, SendQueued(B, A, text.c_str()).status) << i;
        }
        Sent over = SendQueued(B, A, "EN:one too many");
        EXPECT_NE((DWORD)TX_OK, over.status);
        EXPECT_EQ(3, over.result);   // busy
    }
    {
        // The first scope has ended, so this send goes out as C while A's 20 texts are still
        // queued.
        SessionScope scope(&c.m_Session);
        Sent s = SendQueued(B, C, "EN:from C");
        EXPECT_EQ((DWORD)TX_OK, s.status);
        EXPECT_EQ(0, s.result);
    }
    Client b(u.server, B, u.keys[1], u.hServer);
    ASSERT_TRUE(b.Online());
    // 20 texts from A and one from C make 21; the refused one must not be among them.
    ASSERT_TRUE(WaitTextPushes(b.m_Sink, share + 1, 10000));
    std::vector<STextMessageRequest*> got = BuildTexts(TextPushes(b.m_Sink), B);
    ASSERT_EQ((size_t)share + 1, got.size());
    // C sent last, so his text also comes last: the queue keeps the order across senders.
    EXPECT_EQ(C, got.back()->m_Uid);
    EXPECT_TRUE(got.back()->m_strText == "EN:from C");
    for (auto* t : got) delete t;
}

TEST(StandInTexts, SwitchesRefuseEveryTextAndPushASystemText) {
    {
        Users u({{A, {B}}, {B, {}}}, "--fault", "refuse-texts");
        Client a(u.server, A, u.keys[0], u.hServer), b(u.server, B, u.keys[1], u.hServer);
        ASSERT_TRUE(b.Online());
        ASSERT_TRUE(a.Online());
        SessionScope scope(&a.m_Session);
        Sent s = SendQueued(B, A, "EN:refused");
        EXPECT_EQ((DWORD)TX_REFUSED, s.status);
        EXPECT_NE(0, s.result);
        Sleep(300);
        EXPECT_TRUE(TextPushes(b.m_Sink).empty());
    }
    // Without the marker the third argument is NULL, which Users leaves out of the command line.
    for (bool marker : {false, true}) {
        SCOPED_TRACE(marker ? "with the marker" : "without the marker");
        Users u({{A, {}}}, "--system-text", "EN:maintenance-tonight", marker ? "--system-marker" : NULL);
        Client a(u.server, A, u.keys[0], u.hServer);
        ASSERT_TRUE(a.Online());
        ASSERT_TRUE(WaitTextPushes(a.m_Sink, 1, 10000));
        std::vector<STextMessageRequest*> got = BuildTexts(TextPushes(a.m_Sink), A);
        ASSERT_EQ(1u, got.size());
        EXPECT_EQ(1u, got[0]->m_Uid);
        // Position 0: the text must begin with the given words, so a marker can come after them
        // but not in front.
        EXPECT_EQ(0, got[0]->m_strText.Find("EN:maintenance-tonight"));
        EXPECT_EQ(marker, got[0]->m_strText.Find(kSystemMessageMarker) >= 0);
        delete got[0];
    }
}

// A recipient who blocks the sender (his own entry, or the entry for
// everybody outside his list) gets nothing relayed or kept, and the sender
// hears the refusal; a sender in his list gets through the outsiders' entry.
TEST(StandInTexts, ARecipientWhoBlocksTheSenderRefusesHisTexts) {
    Users u({{A, {B}}, {B, {C}}, {C, {B}}});
    // Runs the server's own command on the same data directory and returns its exit code, 0 for
    // success. The server is already running by then, but no client has logged in.
    auto block = [&](DWORD owner, DWORD blocked) {
        return u.server.Command("block --data \"" + u.server.Data() + "\" --uid " + std::to_string(owner) +
                                " --blocked " + std::to_string(blocked));
    };
    ASSERT_EQ(0, block(B, A));
    Client a(u.server, A, u.keys[0], u.hServer), b(u.server, B, u.keys[1], u.hServer),
        c(u.server, C, u.keys[2], u.hServer);
    ASSERT_TRUE(b.Online());
    ASSERT_TRUE(a.Online());
    ASSERT_TRUE(c.Online());
    {
        SessionScope scope(&a.m_Session);
        Sent s = SendQueued(B, A, "EN:blocked");
        EXPECT_EQ((DWORD)TX_REFUSED, s.status);
        EXPECT_EQ(7, s.result);
    }
    EXPECT_TRUE(u.server.WaitEvent("blocked by the recipient", 5000));
    {
        SessionScope scope(&c.m_Session);
        EXPECT_EQ((DWORD)TX_OK, SendQueued(B, C, "EN:listed").status);
    }
    ASSERT_TRUE(WaitTextPushes(b.m_Sink, 1, 10000));
    std::vector<STextMessageRequest*> got = BuildTexts(TextPushes(b.m_Sink), B);
    ASSERT_EQ(1u, got.size()) << "only the text of the user not blocked";
    EXPECT_EQ(C, got[0]->m_Uid);
    for (auto* t : got) delete t;
}

TEST(StandInTexts, LostAcknowledgementSendsThroughTheServerAndTheCopyIsDropped) {
    STextDuplicates::Received().Clear();
    Users u({{A, {B}}, {B, {}}});
    Client a(u.server, A, u.keys[0], u.hServer), b(u.server, B, u.keys[1], u.hServer);
    ASSERT_TRUE(b.Online());
    ASSERT_TRUE(a.Online());
    SessionScope session(&a.m_Session);

    // Bob takes the direct text as the program does, but its answer never
    // reaches Alice: she hears nothing within her bound.
    MarkingDirectory directory;
    EnvScope scope;
    scope.env.ownUid = A;
    scope.env.contacts = &directory;
    PeerLink link;
    ASSERT_TRUE(link.ok);
    MessageLog owner, manager;
    ReadyTextRequest* r = new ReadyTextRequest(owner.Wnd(), "EN:did you get it?");
    // The constructor filled in kBob and kAlice; here they are replaced by users the server knows,
    // or the fall-back would be refused.
    r->m_Uid = B;
    r->m_OtherUid = A;
    r->m_ReadTimeout = 1500;
    r->SetChannel(std::unique_ptr<SNetChannel>(link.TakeA()));
    r->SetKeys(link.Take(link.aSend), link.Take(link.aRecv));
    STcpChannel* bob = link.pair.b.get();
    // Written by the peer's thread and read after the join.
    STextMessageRequest* received = NULL;
    // Bob reads the text and stops without answering or closing. Alice therefore runs into her
    // 1500 ms bound, not into a closed connection.
    std::thread peer([&] {
        try {
            RC4Stream in(bob, link.bSend, link.bRecv);
            WORD code = 0;
            in >> code;
            // The receiving side reads the body; its answer is lost on the way.
            DWORD recipient = 0, sender = 0, time = 0;
            CString text;
            in >> recipient >> sender >> text >> time;
            received = new STextMessageRequest((SNetChannel*)NULL, NULL, NULL, sender, NULL);
            received->m_OtherUid = recipient;
            received->m_strText = text;
            received->m_Time = time;
            // Records the direct copy in the same shared list that the factory consults, which is
            // what makes the server's copy a duplicate.
            STextDuplicates::Received().CheckAndRecord(sender, time, text, GetTickCount());
        } catch (NetException&) {
        }
    });
    r->Run();
    PostedMessage m;
    ASSERT_TRUE(owner.Wait(WM_TRANSACTION_DONE(REQ_TEXT_MESSAGE), 30000, &m));
    EXPECT_EQ((WPARAM)TX_OK, m.wp);   // delivered through the server
    EXPECT_TRUE(r->m_bFellBack);
    EXPECT_TRUE(r->m_bQueued);
    peer.join();
    ASSERT_NE(nullptr, received);
    EXPECT_TRUE(received->m_strText == "EN:did you get it?");
    // The direct attempt is marked as failed once, although Bob did get the text: without the
    // answer Alice cannot know that.
    ASSERT_EQ(1u, directory.Marks().size());
    EXPECT_EQ(B, directory.Marks()[0].first);

    // The server's copy is the same text: it is not a second message.
    ASSERT_TRUE(WaitTextPushes(b.m_Sink, 1, 10000));
    std::vector<PushRecord> pushes = TextPushes(b.m_Sink);
    std::vector<STextMessageRequest*> got = BuildTexts(pushes, B);
    EXPECT_TRUE(got.empty());
    for (auto* t : got) delete t;
    // Without the direct copy it would have been delivered.
    STextDuplicates::Received().Clear();
    got = BuildTexts(pushes, B);
    ASSERT_EQ(1u, got.size());
    // The fall-back sends the time of the original request. With a new time the copy would not
    // match the recorded sender, time and text, and Bob would see the message twice.
    EXPECT_EQ(r->m_Time, got[0]->m_Time);
    delete got[0];
    delete received;
    bob->Cancel();
    delete r;
}

}  // namespace
