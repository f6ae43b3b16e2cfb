// What an online session keeps alive when idle: its sender, its reader and
// its accept thread, and nothing more. Each thread costs about a megabyte
// of resident memory under Wine, so work that has ended (an incoming
// connection, a request, a contact's status push) must leave no thread
// behind, and offline there is none.
#include "session_fixture.h"

#include <tlhelp32.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "thread/worker_threads.h"

namespace {

const DWORD A = 40001, B = 40002;
const NET_INFO kTag = {0, 1, 0, 0};

// Every thread of this process as the system counts them, not only the
// ones the record knows about.
int ProcessThreads() {
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap == INVALID_HANDLE_VALUE) return -1;
    THREADENTRY32 e;
    e.dwSize = sizeof e;
    int n = 0;
    const DWORD self = GetCurrentProcessId();
    for (BOOL ok = Thread32First(snap, &e); ok; ok = Thread32Next(snap, &e))
        if (e.th32OwnerProcessID == self) ++n;
    CloseHandle(snap);
    return n;
}

std::multiset<std::string> SessionThreadNames() {
    std::multiset<std::string> names;
    for (const SThreadInfo& t : SWorkerThreads::Snapshot())
        if (t.name.compare(0, 8, "session ") == 0) names.insert(t.name);
    return names;
}

std::string Listing() {
    std::string s;
    for (const SThreadInfo& t : SWorkerThreads::Snapshot()) s += "[" + t.name + "] ";
    return s;
}

// Pumps the test thread's messages while waiting: the session posts to it.
bool Settles(Client& c, const std::function<bool()>& done, DWORD ms) {
    DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > ms) return false;
        c.m_Log.Drain(WM_NULL, 20);
    }
    return true;
}

const std::multiset<std::string> kIdleOnline = {"session accept", "session reader", "session sender"};

struct FiftyContacts {
    StandIn server;
    DWORD hServer = 0, keyA = 0, keyB = 0;
    FiftyContacts() {
        std::vector<DWORD> contacts;
        for (DWORD uid = B; uid < B + 50; ++uid) contacts.push_back(uid);
        hServer = server.ServerKey();
        std::vector<DWORD> keys = server.AddUsers({{A, contacts, {}}, {B, {}, {}}});
        keyA = keys[0];
        keyB = keys[1];
        EXPECT_TRUE(keyA && keyB && hServer);
        EXPECT_TRUE(server.Start());
    }
};

TEST(SessionThreads, IdleOnlineKeepsOnlySenderReaderAndAccept) {
    FiftyContacts f;
    const int before = ProcessThreads();
    ASSERT_GT(before, 0);
    {
        Client a(f.server, A, f.keyA, f.hServer);
        ASSERT_TRUE(a.Online());
        // A contact comes online: its status push reaches A's reader.
        Client b(f.server, B, f.keyB, f.hServer);
        ASSERT_TRUE(b.Online());
        EXPECT_TRUE(a.m_Sink.WaitStatus(B, STATUS_ONLINE, 10000));
        b.m_Session.SetStatus(STATUS_OFFLINE);
        ASSERT_TRUE(Settles(b, [&] { return b.m_Session.GetState() == SESSION_IDLE; }, 10000));
        EXPECT_TRUE(Settles(b, [&] { return SessionThreadNames() == kIdleOnline; }, 10000)) << Listing();

        // Idle for a while: no worker is left over, none comes.
        a.m_Log.Drain(WM_NULL, 2000);
        EXPECT_EQ(kIdleOnline, SessionThreadNames()) << Listing();
        EXPECT_EQ(3, SWorkerThreads::Count()) << Listing();
        EXPECT_EQ(before + 3, ProcessThreads()) << Listing();

        // An incoming connection is worked and refused; its worker is gone afterwards.
        WORD port = ntohs(reinterpret_cast<const sockaddr_in*>(a.m_Session.GetListenAddr())->sin_port);
        ASSERT_NE(port, 0);
        for (int i = 0; i < 3; ++i) {
            STcpChannel peer(kTag);
            peer.Connect("127.0.0.1", port, 5000);
            BYTE byte;
            EXPECT_THROW(peer.Read(&byte, 1, 5000), NetException) << "the sink refuses every connection";
        }
        EXPECT_EQ(3, a.m_Sink.Accepted());

        // A request through the session adds no thread of its own.
        MessageLog owner;
        ProbeRequest probe(owner.Wnd(), 4);
        ASSERT_NE(a.m_Session.SendRequest(&probe, SServerSession::kServerRequestTimeout), 0xFFFFFFFFu);
        PostedMessage m;
        ASSERT_TRUE(owner.Wait(WM_TRANSACTION_DONE(REQ_USER_DETAILS), 10000, &m));
        EXPECT_EQ(m.wp, (WPARAM)TX_OK);
        EXPECT_TRUE(Settles(a, [&] { return ProcessThreads() == before + 3; }, 5000))
            << ProcessThreads() - before << " above the start: " << Listing();
        EXPECT_EQ(kIdleOnline, SessionThreadNames()) << Listing();

        // Offline: the session keeps no thread.
        a.m_Session.SetStatus(STATUS_OFFLINE);
        ASSERT_TRUE(Settles(a, [&] { return a.m_Session.GetState() == SESSION_IDLE; }, 10000));
        EXPECT_TRUE(Settles(a, [&] { return SessionThreadNames().empty(); }, 10000)) << Listing();
    }
    DWORD start = GetTickCount();
    while (ProcessThreads() != before && GetTickCount() - start < 10000) Sleep(20);
    EXPECT_EQ(before, ProcessThreads()) << Listing();
}

}  // namespace
