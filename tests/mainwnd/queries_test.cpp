// The main window's answers to other processes' WM_COPYDATA queries, in
// process: a requester window of the test sends each query and receives the
// reply; malformed requests and strange requesters get 0 and no reply.
#include "main_window_fixture.h"

#include <string.h>

#include <vector>

#include "net_channel.h"
#include "wire/copydata_format.h"

using namespace copydata;

namespace {

// Queries the main window through WM_COPYDATA and checks what comes back to a requester window
// living in the same process. The fixture points g_requester at its own Requester and creates a
// window whose procedure records there what it receives. Ask sends a query synchronously, so its
// result and the recorded reply can be checked as soon as it returns, and Contacts decodes a
// contact reply. g_requester must be set before a query is sent and cleared before the fixture
// object goes.
struct Reply {
    HWND from;
    DWORD tag;
    std::vector<BYTE> data;
};

// What the requester window received, and what it answers.
struct Requester {
    std::vector<Reply> replies;
    // Differs from the 0 and 1 the window gives as results of its own, so 77 coming back from Ask
    // proves that the requester's answer was passed through.
    LRESULT answer = 77;
    std::function<void()> onReply;  // run inside the reply
};
// The window procedure has no other way to the running fixture; while this is null, WM_COPYDATA
// goes to DefWindowProcA.
Requester* g_requester = NULL;

LRESULT CALLBACK RequesterProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_COPYDATA && g_requester) {
        const COPYDATASTRUCT* cds = (const COPYDATASTRUCT*)lp;
        Reply r = {(HWND)wp, (DWORD)cds->dwData, {}};
        // The sender's block is valid only while the message is being handled, so its bytes are
        // copied. A null pointer or a zero size leaves data empty.
        if (cds->lpData && cds->cbData) r.data.assign((BYTE*)cds->lpData, (BYTE*)cds->lpData + cds->cbData);
        // Recorded before onReply runs, so a query made from inside the hook finds the outer reply
        // already counted.
        g_requester->replies.push_back(r);
        if (g_requester->onReply) g_requester->onReply();
        return g_requester->answer;
    }
    return ::DefWindowProcA(w, msg, wp, lp);
}

// Registers the class on the first call and reuses it for every style and parent. The unguarded
// static is enough because SetUp makes a window on the test's thread before StuckRequester calls
// this from another one.
HWND MakeWindow(DWORD style, HWND parent) {
    static ATOM atom = 0;
    if (!atom) {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = RequesterProc;
        wc.hInstance = ::GetModuleHandleA(NULL);
        wc.lpszClassName = "QueryRequester";
        atom = ::RegisterClassA(&wc);
    }
    return ::CreateWindowExA(0, "QueryRequester", "requester", style, 0, 0, 50, 50, parent, NULL,
                             ::GetModuleHandleA(NULL), NULL);
}

// A channel of the open list that does no I/O.
class IdleChannel : public SNetChannel {
public:
    // Being constructed is enough for the channel query to report it; the test never calls
    // Connect.
    explicit IdleChannel(DWORD uid) : SNetChannel(Tag(uid)) {}
    void Connect(LPCSTR, WORD, DWORD) override {}
    DWORD Read(void*, DWORD, DWORD) override { return 0; }
    DWORD Write(const void*, DWORD, DWORD) override { return 0; }
    DWORD ReadSome(void*, DWORD, DWORD) override { return 0; }

private:
    // Static because it runs before the base is built. Inside this class the name hides
    // copydata::Tag. Only the uid varies, and the test recognises the newest channel by it.
    static NET_INFO Tag(DWORD uid) {
        NET_INFO t = {7, 0, 12, uid};
        return t;
    }
};

// The main window is not opened by this SetUp: a test stores its contacts first and then calls
// Open.
class CopyDataQueryTest : public MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        g_requester = &m_requester;
        m_window = MakeWindow(WS_OVERLAPPEDWINDOW, NULL);
        ASSERT_TRUE(m_window != NULL);
    }
    void TearDown() override {
        if (m_window) ::DestroyWindow(m_window);
        g_requester = NULL;
        MainWindowFixture::TearDown();
    }
    // The sender's window travels in wParam, as WM_COPYDATA defines it, so a row can pose as any
    // requester. The const_cast only satisfies the structure's field type.
    LRESULT Ask(DWORD dwData, DWORD cbData, const void* data, HWND from) {
        COPYDATASTRUCT cds = {dwData, cbData, const_cast<void*>(data)};
        return m_dlg->SendMessage(WM_COPYDATA, (WPARAM)from, (LPARAM)&cds);
    }
    // A well-formed query: tagged kind, no block, sent from the fixture's top-level window.
    LRESULT Ask(DWORD kind) { return Ask(Tag(kind), 0, NULL, m_window); }
    // The one reply's records (its count checked against its size).
    std::vector<ContactRecord> Contacts() {
        std::vector<ContactRecord> out;
        EXPECT_EQ(1u, m_requester.replies.size());
        // EXPECT_EQ does not leave the function, so the index below needs this check of its own.
        if (m_requester.replies.size() != 1) return out;
        const Reply& r = m_requester.replies[0];
        uint32_t n = 0;
        EXPECT_TRUE(ReplyCount(COPYDATA_CONTACTS, (uint32_t)r.data.size(), r.data.data(), &n));
        for (uint32_t i = 0; i < n; ++i) {
            ContactRecord c;
            // The records follow a four-byte count: at 44 bytes each, record 1 starts at offset
            // 48. Copying avoids reading a structure in place from a byte buffer.
            memcpy(&c, &r.data[4 + i * sizeof c], sizeof c);
            out.push_back(c);
        }
        return out;
    }

    Requester m_requester;
    HWND m_window = NULL;
};

// Reading the mask sends a reply, and the requester's 77 becomes the result. Setting it gives 1
// directly, and no message goes back.
TEST_F(CopyDataQueryTest, TheMethodMaskIsReadAndSetAndTheReplysResultIsTheAnswer) {
    Open();
    EXPECT_EQ(77, Ask(COPYDATA_GET_METHODS));
    ASSERT_EQ(1u, m_requester.replies.size());
    const Reply& r = m_requester.replies[0];
    EXPECT_EQ(r.from, m_dlg->m_hWnd);
    EXPECT_EQ(r.tag, Tag(COPYDATA_GET_METHODS));
    ASSERT_EQ(4u, r.data.size());
    DWORD mask = 0;
    memcpy(&mask, r.data.data(), 4);
    EXPECT_EQ(15u, mask);

    struct Case {
        // Only the low four bits are kept: 0xFFFFFFF2 ends in binary 0010, so 2 is stored, while
        // 15 (1111) passes whole.
        DWORD value, stored;
    } cases[] = {{5, 5}, {0, 0}, {15, 15}, {0xFFFFFFF2, 2}};  // bits past the four methods dropped
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Empties the vector that r refers to, so r must not be read from here on.
        m_requester.replies.clear();
        EXPECT_EQ(1, Ask(Tag(COPYDATA_SET_METHODS), 4, &c.value, m_window));
        EXPECT_TRUE(m_requester.replies.empty()) << "setting the mask replies nothing";
        EXPECT_EQ(c.stored, m_methods);
    }
}

TEST_F(CopyDataQueryTest, MalformedRequestsAndStrangeRequestersGetNothingAndChangeNothing) {
    Open();
    // Not destroyed by hand: a child window goes together with its parent, m_window, in TearDown.
    HWND child = MakeWindow(WS_CHILD, m_window);
    HWND messageOnly = MakeWindow(0, HWND_MESSAGE);
    HWND gone = MakeWindow(WS_OVERLAPPEDWINDOW, NULL);
    ::DestroyWindow(gone);
    // The value 3 differs from the starting mask 15, so a set that was wrongly accepted would show
    // in m_methods.
    const DWORD eight[2] = {3, 3}, four = 3;
    const WORD two = 3;
    // The refusals give 0. Kinds 0, 5 and 15 carry the right tag but name no query, and they give
    // 1, still without a reply. The wrong tag differs from the magic by a single flipped bit.
    struct Case {
        const char* what;
        DWORD tag, size;
        const void* data;
        HWND from;
        LRESULT result;
    } cases[] = {
        {"set with 8 bytes", Tag(COPYDATA_SET_METHODS), 8, eight, m_window, 0},
        {"set with 2 bytes", Tag(COPYDATA_SET_METHODS), 2, &two, m_window, 0},
        {"set with no block", Tag(COPYDATA_SET_METHODS), 4, NULL, m_window, 0},
        {"set from a child window", Tag(COPYDATA_SET_METHODS), 4, &four, child, 0},
        {"set from no window", Tag(COPYDATA_SET_METHODS), 4, &four, NULL, 0},
        {"kind 0", Tag(0), 0, NULL, m_window, 1},
        {"kind 5", Tag(5), 0, NULL, m_window, 1},
        {"kind 15", Tag(15), 4, &four, m_window, 1},
        {"wrong tag", (COPYDATA_MAGIC ^ 0x100) | COPYDATA_GET_METHODS, 0, NULL, m_window, 0},
        {"no tag", COPYDATA_SET_METHODS, 4, &four, m_window, 0},
        {"a size without a block", Tag(COPYDATA_GET_METHODS), 16, NULL, m_window, 0},
        {"from a child window", Tag(COPYDATA_CONTACTS), 0, NULL, child, 0},
        {"from a message-only window", Tag(COPYDATA_CONTACTS), 0, NULL, messageOnly, 0},
        {"from a destroyed window", Tag(COPYDATA_CHANNELS), 0, NULL, gone, 0},
        {"from the main window itself", Tag(COPYDATA_GET_METHODS), 0, NULL, m_dlg->m_hWnd, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_requester.replies.clear();
        EXPECT_EQ(c.result, Ask(c.tag, c.size, c.data, c.from));
        EXPECT_TRUE(m_requester.replies.empty());
        EXPECT_EQ(15u, m_methods);
    }
    // Here lParam is null, so there is no COPYDATASTRUCT to look at, unlike the rows above, which
    // pass one with odd contents.
    EXPECT_EQ(0, m_dlg->SendMessage(WM_COPYDATA, (WPARAM)m_window, 0)) << "no request at all";
    // Still answering.
    m_requester.replies.clear();
    EXPECT_EQ(77, Ask(COPYDATA_GET_METHODS));
    EXPECT_EQ(1u, m_requester.replies.size());
    ::DestroyWindow(messageOnly);
}

TEST_F(CopyDataQueryTest, AQueryFromInsideAReplyIsRefusedNotNested) {
    Open();
    // Starts at a value no query returns, so the 0 checked below shows that the inner query ran
    // and was refused.
    LRESULT nested = -1;
    m_requester.onReply = [&] {
        m_requester.onReply = nullptr;
        nested = Ask(COPYDATA_GET_METHODS);
    };
    EXPECT_EQ(77, Ask(COPYDATA_GET_METHODS));
    EXPECT_EQ(0, nested);
    EXPECT_EQ(1u, m_requester.replies.size());
}

// The requester's window on a thread that handles nothing until released.
struct StuckRequester {
    // Both events are manual-reset and start unsignalled. These initialisers run before the
    // constructor's body, so the events exist when the thread starts to use them.
    HANDLE made = ::CreateEventA(NULL, TRUE, FALSE, NULL);
    HANDLE release = ::CreateEventA(NULL, TRUE, FALSE, NULL);
    HWND window = NULL;
    HANDLE thread = NULL;
    // The window belongs to this thread, which pumps no messages while it waits, so a message sent
    // from the test's thread stays undelivered. The 60 second limit ends the thread even if
    // release is never set.
    static DWORD WINAPI Run(LPVOID p) {
        StuckRequester* s = (StuckRequester*)p;
        // Stored before made is signalled; the constructor waits for made, so the test then reads
        // a finished handle.
        s->window = MakeWindow(WS_OVERLAPPEDWINDOW, NULL);
        ::SetEvent(s->made);
        ::WaitForSingleObject(s->release, 60000);
        ::DestroyWindow(s->window);
        return 0;
    }
    StuckRequester() {
        thread = ::CreateThread(NULL, 0, Run, this, 0, NULL);
        ::WaitForSingleObject(made, 10000);
    }
    // The order matters: release lets the thread destroy its window, the wait keeps this object
    // alive while Run still uses it, and only then are the handles closed.
    ~StuckRequester() {
        ::SetEvent(release);
        ::WaitForSingleObject(thread, 10000);
        ::CloseHandle(thread);
        ::CloseHandle(made);
        ::CloseHandle(release);
    }
};

TEST_F(CopyDataQueryTest, ARequesterThatDoesNotTakeTheReplyDoesNotHoldTheWindow) {
    Open();
    StuckRequester stuck;
    ASSERT_TRUE(stuck.window != NULL);
    // The reply gives up after its time-out; the query's result is then 0.
    EXPECT_EQ(0, Ask(Tag(COPYDATA_CONTACTS), 0, NULL, stuck.window));
    // The stuck window has the same procedure and recorder, so a reply that reached it would be
    // counted here too.
    EXPECT_TRUE(m_requester.replies.empty());
    EXPECT_EQ(77, Ask(COPYDATA_GET_METHODS)) << "the next requester is answered";
}

TEST_F(CopyDataQueryTest, WithNoContactOnlineTheReplyIsACountOfZero) {
    // The list is not empty: this contact is stored but never goes online, so the zero comes from
    // its status and not from a lack of contacts.
    StoreContact(40002, "Работа", "Ivan*|Иван");
    Open();
    EXPECT_EQ(77, Ask(COPYDATA_CONTACTS));
    ASSERT_EQ(1u, m_requester.replies.size());
    EXPECT_EQ(m_requester.replies[0].tag, Tag(COPYDATA_CONTACTS));
    ASSERT_EQ(4u, m_requester.replies[0].data.size());
    EXPECT_EQ(0u, *(const uint32_t*)m_requester.replies[0].data.data());
}

TEST_F(CopyDataQueryTest, OnlineContactsComeWithTheirHeadConnectStateAndNameCutTo14) {
    StoreContact(40002, "Работа", "Ivan*|Иван");
    StoreContact(40003, "Работа", "Long*|Abcdefghijklmnopqrst");  // 20 characters
    StoreContact(40004, "Работа", "Away*|Away");
    StoreContact(40005, "Работа", "Busy*|Busy");
    StoreContact(40006, "Работа", "Gone*|Gone");
    Open();
    GoOnline(40002, 1);
    GoOnline(40003, 1);
    GoOnline(40004, 3);
    GoOnline(40005, 4);
    // Only 40002 gets a connect state, which is why its row below expects 1 and the others 2.
    m_list.SetConnectState(1, 40002);
    m_requester.replies.clear();
    EXPECT_EQ(77, Ask(COPYDATA_CONTACTS));
    std::vector<ContactRecord> got = Contacts();
    ASSERT_EQ(4u, got.size()) << "the offline contact is not sent";
    struct Want {
        DWORD uid;
        BYTE status;
        DWORD connect;
        const char* name;
    } wants[] = {{40002, 1, 1, "Иван"}, {40003, 1, 2, "Abcdefghijklmn"}, {40004, 3, 2, "Away"},
                 {40005, 4, 2, "Busy"}};  // 2: direct not tried
    for (const Want& w : wants) {
        SCOPED_TRACE(w.uid);
        const ContactRecord* c = NULL;
        for (const ContactRecord& r : got)
            if (r.uid == w.uid) c = &r;
        ASSERT_TRUE(c != NULL);
        DynamicUserInfo expected = OnlineRecord(w.uid, w.status);
        ContactListItem* entry = m_list.FindUser(w.uid);
        // The cast selects the ContactListHead part of the entry, so the 24 bytes are compared
        // from where that base begins and not from the start of the entry.
        EXPECT_EQ(0, memcmp(c, static_cast<ContactListHead*>(entry), 24)) << "the head as the model holds it";
        EXPECT_EQ(expected.m_dwAddress, c->address);
        EXPECT_EQ(expected.m_wPort, c->port);
        EXPECT_EQ(w.status, c->status);
        EXPECT_EQ(w.connect, c->connectState);
        // strnlen keeps the read inside the field even if the terminating zero were absent; the
        // next check then demands that zero, at index 14 for the cut name.
        EXPECT_EQ(std::string(w.name), std::string(c->name, strnlen(c->name, sizeof c->name)));
        EXPECT_EQ(0, c->name[strlen(w.name)]) << "a terminating zero";
    }
}

TEST_F(CopyDataQueryTest, NoMoreThan128ContactsAreSent) {
    // 130 contacts, two more than a reply may carry.
    for (DWORD uid = 40100; uid < 40100 + 130; ++uid) StoreContact(uid, "Много", "N*|N");
    Open();
    for (DWORD uid = 40100; uid < 40100 + 130; ++uid) GoOnline(uid, 1);
    m_requester.replies.clear();
    EXPECT_EQ(77, Ask(COPYDATA_CONTACTS));
    ASSERT_EQ(1u, m_requester.replies.size());
    // That is 5636 bytes: the count, then 128 records of 44.
    EXPECT_EQ(4u + 128u * 44u, m_requester.replies[0].data.size());
    EXPECT_EQ(128u, Contacts().size());
}

TEST_F(CopyDataQueryTest, OpenChannelsAreSentNewestFirstAndNoMoreThan128) {
    Open();
    // Owns the channels, so they are closed when the test's body ends, before TearDown.
    std::vector<std::unique_ptr<IdleChannel>> channels;
    channels.emplace_back(new IdleChannel(50001));
    EXPECT_EQ(77, Ask(COPYDATA_CHANNELS));
    ASSERT_EQ(1u, m_requester.replies.size());
    const Reply& one = m_requester.replies[0];
    uint32_t n = 0;
    ASSERT_TRUE(ReplyCount(COPYDATA_CHANNELS, (uint32_t)one.data.size(), one.data.data(), &n));
    // At least one, since only the position of the newest channel matters here, not whether others
    // are open.
    ASSERT_GE(n, 1u);
    EXPECT_EQ(0, memcmp(&one.data[4], &channels[0]->GetState(), 62)) << "the newest channel's block, unchanged";

    // Makes uids 50002 to 50131. With the first channel 131 are open, so the oldest fall off the
    // end and 50131 must lead the reply.
    for (DWORD i = 0; i < 130; ++i) channels.emplace_back(new IdleChannel(50002 + i));
    m_requester.replies.clear();
    EXPECT_EQ(77, Ask(COPYDATA_CHANNELS));
    ASSERT_EQ(1u, m_requester.replies.size());
    const Reply& many = m_requester.replies[0];
    EXPECT_EQ(4u + 128u * 62u, many.data.size());
    ASSERT_TRUE(ReplyCount(COPYDATA_CHANNELS, (uint32_t)many.data.size(), many.data.data(), &n));
    EXPECT_EQ(128u, n);
    NET_CHANNEL_STATE first;
    memcpy(&first, &many.data[4], sizeof first);
    EXPECT_EQ(50002u + 129u, first.uid);
}

// The requester's side of the format.
TEST(CopyDataFormat, ReplyCountsAgreeWithTheirSizesAndNamesAreCut) {
    // Room for the count and two contact records, 92 bytes.
    BYTE block[4 + 2 * 44] = {};
    uint32_t two = 2, many = 129, n = 0;
    memcpy(block, &two, 4);
    EXPECT_TRUE(ReplyCount(COPYDATA_CONTACTS, sizeof block, block, &n));
    EXPECT_EQ(2u, n);
    EXPECT_FALSE(ReplyCount(COPYDATA_CONTACTS, sizeof block - 1, block, &n)) << "shorter than its count";
    // Two channel records would need 4 + 2 * 62 = 128 bytes, not 92.
    EXPECT_FALSE(ReplyCount(COPYDATA_CHANNELS, sizeof block, block, &n)) << "the other record size";
    EXPECT_FALSE(ReplyCount(COPYDATA_CONTACTS, 3, block, &n));
    EXPECT_FALSE(ReplyCount(COPYDATA_CONTACTS, sizeof block, NULL, &n));
    memcpy(block, &many, 4);
    // A count of 129 is over the limit of 128 and also disagrees with a block sized for two
    // records.
    EXPECT_FALSE(ReplyCount(COPYDATA_CONTACTS, sizeof block, block, &n));
    char name[16];
    // Filled beforehand, so the zero found in the last byte must have been written by CutName.
    memset(name, 'x', sizeof name);
    CutName("Abcdefghijklmnopqrst", name);
    EXPECT_EQ(std::string("Abcdefghijklmn"), std::string(name));
    EXPECT_EQ(0, name[15]);
    // A null name becomes an empty one.
    CutName(NULL, name);
    EXPECT_EQ(0, name[0]);
}

}  // namespace
