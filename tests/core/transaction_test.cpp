// The transaction base: status mapping, key ownership, completion message,
// cancellation, and the request-code table.
#include <gtest/gtest.h>
#include "transaction/transaction.h"

#include <net_channel.h>
#include <sigilon.h>

namespace {

struct StatusCase {
    int net;
    DWORD status;
};

TEST(Transaction, NetErrorsMapToStatuses) {
    const StatusCase cases[] = {{NET_CANCELLED, TX_CANCELLED}, {NET_BROKEN, TX_BROKEN},
                                {NET_UNREACHABLE, TX_UNREACHABLE}, {NET_TIMEOUT, TX_TIMEOUT},
                                {NET_PROXY_REFUSED, TX_NET_ERROR}, {NET_PROXY_AUTH, TX_NET_ERROR}, {99, TX_NET_ERROR}};
    for (const StatusCase& c : cases) {
        STransaction t(40001, NULL);
        t.SetStatusFrom(NetException(c.net));
        EXPECT_EQ(t.GetStatus(), c.status) << c.net;
    }
}

TEST(Transaction, CancelledStaysCancelled) {
    STransaction t(40001, NULL);
    t.Cancel();
    t.SetStatusFrom(NetException(NET_UNREACHABLE));
    EXPECT_EQ(t.GetStatus(), (DWORD)TX_CANCELLED);
    EXPECT_TRUE(t.IsCancelled());
}

struct CountedKey : CryptoKey {
    static int deleted;
    ~CountedKey() override { ++deleted; }
};
int CountedKey::deleted = 0;

TEST(Transaction, SharedKeyIsDeletedOnce) {
    CountedKey::deleted = 0;
    {
        CountedKey* k = new CountedKey;
        STransaction t(NULL, k, k, 40001, NULL);
    }
    EXPECT_EQ(CountedKey::deleted, 1);
    {
        STransaction t(NULL, new CountedKey, new CountedKey, 40001, NULL);
    }
    EXPECT_EQ(CountedKey::deleted, 3);
}

class CodedTransaction : public STransaction {
public:
    CodedTransaction(HWND owner) : STransaction(40002, owner) {}
    WORD GetCode() const override { return REQ_TEXT_MESSAGE; }
};

TEST(Transaction, NotifyPostsTheCompletionToTheOwner) {
    HWND wnd = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, NULL, NULL);
    ASSERT_NE(wnd, (HWND)NULL);
    CodedTransaction t(wnd);
    t.SetStatus(TX_REFUSED);
    t.Notify();
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, wnd, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, (UINT)(WM_USER + 12));
    EXPECT_EQ(msg.wParam, (WPARAM)TX_REFUSED);
    EXPECT_EQ(msg.lParam, (LPARAM)&t);
    DestroyWindow(wnd);

    CodedTransaction nobody(NULL);
    nobody.Notify();  // no owner: nothing is posted, nothing breaks
}

class AnyCodeTransaction : public STransaction {
public:
    AnyCodeTransaction(HWND owner, WORD code) : STransaction(40003, owner), m_code(code) {}
    WORD GetCode() const override { return m_code; }

private:
    WORD m_code;
};

TEST(Transaction, CodesWithoutAClassPostNoCompletion) {
    // WM_USER + 49 is the session state on the manager's window.
    HWND wnd = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, NULL, NULL);
    ASSERT_NE(wnd, (HWND)NULL);
    struct {
        WORD code;
        bool posts;
    } const cases[] = {{REQ_STATUS, false},      {REQ_LOGOUT, false}, {REQ_LOGIN, false},
                       {REQ_KEEPALIVE, false},   {REQ_RESERVED_55, false}, {REQ_TEXT_MESSAGE, true},
                       {REQ_ARCHIVE_NOTIFY, true}, {0, true}};
    for (const auto& c : cases) {
        AnyCodeTransaction t(wnd, c.code);
        EXPECT_FALSE(t.HasPostedCompletion()) << c.code;
        t.Notify();
        MSG msg;
        BOOL got = PeekMessageA(&msg, wnd, 0, 0, PM_REMOVE);
        EXPECT_EQ(c.posts, got != FALSE) << c.code;
        if (got) EXPECT_EQ(msg.message, (UINT)WM_TRANSACTION_DONE(c.code)) << c.code;
        EXPECT_EQ(c.posts, t.HasPostedCompletion() != FALSE) << c.code;
        EXPECT_EQ(c.posts, HasCompletion(c.code)) << c.code;
    }
    DestroyWindow(wnd);
}

struct RecordingQueue : STransactionQueue {
    int cancels = 0;
    STransaction* last = nullptr;
    void CancelRequest(STransaction* r) override {
        ++cancels;
        last = r;
    }
};

TEST(Transaction, CancelDropsAQueuedPacketAndWakesTheChannel) {
    RecordingQueue queue;
    STransaction::s_pQueue = &queue;
    STransaction idle(40001, NULL);
    idle.Cancel();
    EXPECT_EQ(queue.cancels, 0);  // never queued

    STransaction queued(40001, NULL);
    queued.m_Sequence = 1234;
    NET_INFO tag = {1, 1, 12, 40001};
    STcpChannel* ch = new STcpChannel(tag);
    queued.SetChannel(std::unique_ptr<SNetChannel>(ch));
    queued.Cancel();
    EXPECT_EQ(queue.cancels, 1);
    EXPECT_EQ(queue.last, &queued);
    EXPECT_TRUE(ch->IsCancelled());
    char b;
    EXPECT_THROW(ch->Read(&b, 1, 100), NetException);
    STransaction::s_pQueue = nullptr;
}

TEST(Transaction, CancelAllReachesEveryConnector) {
    STransaction t(40001, NULL);
    STransaction a(40001, NULL), c(40001, NULL);
    t.m_pConnector[0] = &a;
    t.m_pConnector[2] = &c;
    t.CancelAll();
    EXPECT_TRUE(t.IsCancelled());
    EXPECT_TRUE(a.IsCancelled());
    EXPECT_TRUE(c.IsCancelled());
    t.m_pConnector[0] = t.m_pConnector[2] = nullptr;
}

TEST(RequestCodes, Table) {
    int n = 0;
    const RequestCodeInfo* all = RequestCodes(&n);
    EXPECT_EQ(n, 30);
    for (int i = 1; i < n; ++i) EXPECT_LT(all[i - 1].code, all[i].code);
    ASSERT_NE(FindRequestCode(55), nullptr);
    EXPECT_EQ(FindRequestCode(55)->className, nullptr);  // builds no transaction
    EXPECT_EQ(FindRequestCode(2), nullptr);
    EXPECT_EQ(FindRequestCode(7)->reportedAs, REQ_TEXT_MESSAGE);
    EXPECT_EQ(FindRequestCode(9)->reportedAs, REQ_STATUS_LIST);
    EXPECT_STREQ(FindRequestCode(33)->className, "SFileTransfer");
    EXPECT_EQ(FindRequestCode(33)->otherClassName, nullptr);
}

struct ClassCase {
    uint16_t code;
    const char* first;   // sub-operation 0, or the asking side
    const char* other;   // sub-operation 1, or the answering side
};

TEST(RequestCodes, CodesWithTwoClassesNameBoth) {
    const ClassCase cases[] = {
        {REQ_USER_LIST, "SDeleteContactsRequest", "SGetUserInfoRequest"},
        {REQ_PICTURE, "SGetPictureRequest", "SSendPictureRequest"},
    };
    for (const ClassCase& c : cases) {
        const RequestCodeInfo* info = FindRequestCode(c.code);
        ASSERT_NE(info, nullptr) << c.code;
        EXPECT_STREQ(info->className, c.first) << c.code;
        EXPECT_STREQ(info->otherClassName, c.other) << c.code;
    }
    // Every other code names one class at most.
    int n = 0;
    const RequestCodeInfo* all = RequestCodes(&n);
    int withTwo = 0;
    for (int i = 0; i < n; ++i)
        if (all[i].otherClassName != nullptr) ++withTwo;
    EXPECT_EQ(withTwo, 2);
    for (uint16_t code : {7, 9, 10, 60, 65}) EXPECT_TRUE(IsServerOnlyCode(code)) << code;
    for (uint16_t code : {12, 31, 33, 35, 37, 39, 43, 48, 62}) EXPECT_FALSE(IsServerOnlyCode(code)) << code;
}

}  // namespace
