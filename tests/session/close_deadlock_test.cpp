// Closing the session while a connection is being accepted and a
// transaction that holds the transaction lock asks the session for its
// mutex: the three threads all get through (none waits for another for ever).
#include "session_fixture.h"

#include <atomic>
#include <thread>

#include <quarry_version.h>

#include "manager/transaction_manager.h"
#include "peer/peer_acceptance.h"
#include "thread/worker_threads.h"

namespace {

const DWORD A = 40001;
const NET_INFO kTag = {0, 1, 0, 0};

// Hands accepted connections to a real manager, noting that one arrived.
class ForwardingSink : public ISessionPushSink {
public:
    explicit ForwardingSink(CTransactionManager* manager) : m_pManager(manager) {}
    void OnPush(WORD, const BYTE*, DWORD) override {}
    void OnRelayedStream(WORD, const BYTE*, DWORD) override {}
    BOOL OnAccepted(STcpChannel* channel) override {
        m_Entered = 1;
        return m_pManager->OnAccepted(channel);
    }
    std::atomic<int> m_Entered{0};

private:
    CTransactionManager* m_pManager;
};

void Pump() {
    MSG m;
    while (PeekMessageA(&m, NULL, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
}

template <class F>
bool PumpUntil(F done, DWORD ms) {
    DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > ms) return false;
        Pump();
        Sleep(10);
    }
    return true;
}

enum LockedCall { SEND_REQUEST, CANCEL_REQUEST };

struct DeadlockCase {
    const char* what;
    LockedCall call;
};

TEST(SessionClose, AcceptAndATransactionHoldingTheLockDoNotHoldItUp) {
    const DeadlockCase cases[] = {
        {"a connector queues its request", SEND_REQUEST},
        {"a cancel drops a queued request", CANCEL_REQUEST},
    };
    for (const DeadlockCase& c : cases) {
        SCOPED_TRACE(c.what);
        StandIn server;
        DWORD hServer = server.ServerKey();
        DWORD key = server.AddUser(A);
        ASSERT_TRUE(key && hServer);
        ASSERT_TRUE(server.Start());

        MessageLog log;
        CTransactionManager manager;
        STransactionManagerConfig mc;
        mc.ownUid = A;
        manager.Configure(mc);
        ASSERT_TRUE(manager.CreateManagerWindow());
        SServerSession session;
        ForwardingSink sink(&manager);
        manager.m_AcceptHook = MakePeerAcceptHook(&manager, &session);

        SConnectionSettings settings;
        settings.m_ServerAddress = "127.0.0.1";
        settings.m_PortIndex = 0;
        settings.m_ServerPort = server.Port();
        SSharedSettings shared(&settings, NULL);
        SServerSessionConfig sc;
        sc.settings = &shared;
        sc.uid = A;
        sc.version = PackVerInfo();
        sc.hServerKey = hServer;
        sc.hPersonalKey = key;
        sc.hNotifyWnd = log.Wnd();
        sc.hUpgradeWnd = log.Wnd();
        sc.sink = &sink;
        sc.registryPath = TestRegistryPath();
        session.Init(sc);
        session.SetStatus(STATUS_ONLINE);
        PostedMessage m;
        ASSERT_TRUE(log.Wait(WM_SESSION_STATE, 20000, &m));
        ASSERT_EQ(0u, (DWORD)m.wp);
        WORD port = ntohs(reinterpret_cast<const sockaddr_in*>(session.GetListenAddr())->sin_port);
        ASSERT_NE(port, 0);

        ProbeRequest probe(log.Wnd(), 4);
        if (c.call == CANCEL_REQUEST) probe.m_Sequence = 777;   // as if it were queued

        // The transaction's thread: holds the lock, then asks for the mutex.
        std::atomic<int> stage{0};
        std::thread locked([&] {
            STransactionLock lock;
            stage = 1;
            while (stage.load() < 2) Sleep(5);
            if (c.call == SEND_REQUEST) session.SendRequest(&probe, 70000);
            else session.CancelRequest(&probe);
            stage = 3;
        });
        while (stage.load() < 1) Sleep(5);

        // A peer connects while the lock is held ...
        STcpChannel peer(kTag);
        peer.Connect("127.0.0.1", port, 5000);
        DWORD t0 = GetTickCount();
        while (sink.m_Entered.load() == 0 && GetTickCount() - t0 < 5000) Sleep(5);
        ASSERT_EQ(1, sink.m_Entered.load());
        Sleep(300);

        // ... the session closes (the mutex is held while it waits) ...
        std::atomic<bool> closed{false};
        std::thread closer([&] {
            session.Disconnect();
            closed = true;
        });
        Sleep(300);
        // ... and the locked transaction asks for the mutex.
        stage = 2;

        t0 = GetTickCount();
        while ((stage.load() < 3 || !closed.load()) && GetTickCount() - t0 < 20000) Sleep(20);
        if (stage.load() < 3 || !closed.load()) {
            // They wait for each other: nothing can end them, so the test ends here.
            fprintf(stderr, "%s: the session's close, the accept thread and the transaction deadlocked\n", c.what);
            fflush(stderr);
            fflush(stdout);
            TerminateProcess(GetCurrentProcess(), 1);
        }
        closer.join();
        locked.join();
        EXPECT_EQ(SESSION_IDLE, session.GetState());

        // The accepted connection's worker ends once its caller goes.
        peer.Close();
        EXPECT_TRUE(PumpUntil([&] { return SWorkerThreads::Count(&manager) == 0; }, 40000));
        EXPECT_TRUE(PumpUntil([&] { return manager.GetEntryCount() == 0; }, 5000));
        EXPECT_EQ(0, session.IncomingCount());
        if (c.call == SEND_REQUEST) {
            // Refused while the session closed: the request hears so at once.
            EXPECT_EQ((DWORD)TX_UNREACHABLE, probe.GetStatus());
            EXPECT_EQ(0xFFFFFFFFu, probe.m_Sequence);
        }
    }
}

}  // namespace
