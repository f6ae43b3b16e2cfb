// A window that owns its requests: each request's worker waits at a gate
// (opened by the test or by a cancel) and then posts its completion. The
// window gets a request back only at its own posted completion; a stale or
// foreign one is ignored and freed by nobody but its owner; a window that
// goes first cancels its running requests, waits for their workers and
// frees them; requests in a row each come back once.
#include <gtest/gtest.h>

#include <afxwin.h>

#include <memory>
#include <vector>

#include "message_pump.h"
#include "messages/window_messages.h"
#include "thread/worker_threads.h"
#include "transaction/request_owner.h"
#include "transaction/transaction.h"

namespace {

const UINT kDone = WM_TRANSACTION_DONE(REQ_USER_DETAILS);

// What the worker and the request share: the gate outlives whichever goes first.
struct SGate {
    SGate() : event(::CreateEventA(NULL, TRUE, FALSE, NULL)) {}
    ~SGate() { ::CloseHandle(event); }
    HANDLE event;
};

class SGatedRequest : public STransaction {
public:
    SGatedRequest(HWND owner, int tag) : STransaction(1, owner), m_Tag(tag), m_Gate(std::make_shared<SGate>()) {}
    // Cancelled while this class still exists, so that the worker's gate opens.
    ~SGatedRequest() override { CancelAll(); }
    WORD GetCode() const override { return REQ_USER_DETAILS; }
    void Start() override {
        std::shared_ptr<SGate> gate = m_Gate;
        StartWorker([this, gate] {
            // Bounded: a test that never opens it still ends.
            ::WaitForSingleObject(gate->event, 20000);
            m_Status = m_bCancelled ? TX_CANCELLED : TX_OK;
            Notify();
        });
    }
    void Cancel() override {
        STransaction::Cancel();
        ::SetEvent(m_Gate->event);
    }
    void Open() { ::SetEvent(m_Gate->event); }
    int m_Tag;

private:
    std::shared_ptr<SGate> m_Gate;
};

struct SCompletion {
    int tag;
    DWORD status;
};

class COwnerWindow : public CWnd {
public:
    BOOL Make() { return CreateEx(0, AfxRegisterWndClass(0), "", WS_POPUP, 0, 0, 0, 0, NULL, NULL); }
    SGatedRequest* Start(int tag) {
        return m_Requests.Start(std::make_unique<SGatedRequest>(m_hWnd, tag), &SGatedRequest::Start);
    }
    TRequestOwner<SGatedRequest> m_Requests;
    std::vector<SCompletion> completions;
    int ignored = 0;

protected:
    afx_msg LRESULT OnDone(WPARAM status, LPARAM lParam) {
        std::unique_ptr<SGatedRequest> done = m_Requests.Take(lParam);
        if (!done) {
            ++ignored;
            return 0;
        }
        completions.push_back({done->m_Tag, (DWORD)status});
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(COwnerWindow, CWnd)
    ON_MESSAGE(kDone, OnDone)
END_MESSAGE_MAP()

class RequestOwnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        baseline = STransaction::LiveCount();
        ASSERT_TRUE(window.Make());
    }
    void TearDown() override {
        if (window.m_hWnd) window.DestroyWindow();
        window.m_Requests.Abandon();
        EXPECT_EQ(baseline, STransaction::LiveCount());
    }
    LONG baseline = 0;
    COwnerWindow window;
};

}  // namespace

TEST_F(RequestOwnerTest, TheWindowClosedBeforeTheCompletionCancelsWaitsAndFrees) {
    SGatedRequest* r = window.Start(1);
    ASSERT_NE(nullptr, r);
    ASSERT_EQ(1, SWorkerThreads::Count(r));
    EXPECT_EQ(baseline + 1, STransaction::LiveCount());
    // The window goes first: its completion finds no window.
    window.DestroyWindow();
    window.m_Requests.Abandon();
    EXPECT_FALSE(window.m_Requests.IsRunning());
    EXPECT_EQ(baseline, STransaction::LiveCount());
    EXPECT_EQ(0, SWorkerThreads::Count(r)) << "the worker was waited for";
    EXPECT_TRUE(window.completions.empty());
}

TEST_F(RequestOwnerTest, AStaleOrForeignCompletionIsIgnoredAndFreesNothing) {
    SGatedRequest* r = window.Start(1);
    r->Open();
    ASSERT_TRUE(PumpMessagesUntil([&] { return window.completions.size() == 1; }, 10000));
    EXPECT_EQ(baseline, STransaction::LiveCount());
    // The same completion again (the request is gone): ignored, nothing read.
    window.SendMessage(kDone, TX_OK, (LPARAM)r);
    // A request that is not this window's posts to it: left to its owner.
    SGatedRequest foreign(window.m_hWnd, 9);
    foreign.Notify();
    ASSERT_TRUE(PumpMessagesUntil([&] { return window.ignored == 2; }, 10000));
    EXPECT_EQ(baseline + 1, STransaction::LiveCount());
    EXPECT_EQ(9, foreign.m_Tag);
    // One of ours that has not posted yet: a forged completion does not take it.
    SGatedRequest* running = window.Start(2);
    window.SendMessage(kDone, TX_OK, (LPARAM)running);
    EXPECT_EQ(3, window.ignored);
    EXPECT_EQ(1, window.m_Requests.Count());
    running->Open();
    ASSERT_TRUE(PumpMessagesUntil([&] { return window.completions.size() == 2; }, 10000));
    EXPECT_EQ(2, window.completions[1].tag);
    EXPECT_EQ((DWORD)TX_OK, window.completions[1].status);
}

TEST_F(RequestOwnerTest, CancelWhileRunningCompletesCancelled) {
    SGatedRequest* r = window.Start(1);
    ASSERT_TRUE(window.m_Requests.IsRunning());
    window.m_Requests.CancelAll();
    // Still owned until its completion arrives.
    EXPECT_EQ(r, window.m_Requests.Current());
    ASSERT_TRUE(PumpMessagesUntil([&] { return !window.completions.empty(); }, 10000));
    EXPECT_EQ(1, window.completions[0].tag);
    EXPECT_EQ((DWORD)TX_CANCELLED, window.completions[0].status);
    EXPECT_FALSE(window.m_Requests.IsRunning());
    EXPECT_EQ(baseline, STransaction::LiveCount());
}

TEST_F(RequestOwnerTest, TwoRequestsInARowAndTwoAtOnceEachComeBackOnce) {
    window.Start(1)->Open();
    ASSERT_TRUE(PumpMessagesUntil([&] { return window.completions.size() == 1; }, 10000));
    window.Start(2)->Open();
    ASSERT_TRUE(PumpMessagesUntil([&] { return window.completions.size() == 2; }, 10000));
    // Two running together, finishing in the other order.
    SGatedRequest* third = window.Start(3);
    SGatedRequest* fourth = window.Start(4);
    EXPECT_EQ(2, window.m_Requests.Count());
    fourth->Open();
    ASSERT_TRUE(PumpMessagesUntil([&] { return window.completions.size() == 3; }, 10000));
    third->Open();
    ASSERT_TRUE(PumpMessagesUntil([&] { return window.completions.size() == 4; }, 10000));
    const int order[] = {1, 2, 4, 3};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(order[i], window.completions[i].tag) << i;
        EXPECT_EQ((DWORD)TX_OK, window.completions[i].status) << i;
    }
    EXPECT_EQ(0, window.ignored);
    EXPECT_EQ(baseline, STransaction::LiveCount());
}
