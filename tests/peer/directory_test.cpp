// The race and the accepting worker see peers only through the directory
// they are given: with a fake directory that alone knows Bob (the contact
// list of the account does not hold him), Bob is reached, his key is the
// fake's, and the connect state lands in the fake; take his key away and
// he is refused both ways.
#include "peer_fixture.h"

#include <future>
#include <map>
#include <mutex>
#include <vector>

#include "directory/peer_directory.h"
#include "peer/connection_race.h"
#include "peer/peer_connector.h"
#include "peer/peer_job.h"

namespace {

class FakeDirectory : public IPeerDirectory {
public:
    void GetUserNetInfo(DWORD uid, DynamicUserInfo* out) const override {
        std::lock_guard<std::mutex> g(m_Lock);
        Note("net", uid);
        DynamicUserInfo info;
        info.m_dwUID = uid;
        auto it = m_Records.find(uid);
        if (it != m_Records.end()) info = it->second;
        *out = info;
    }
    BYTE GetUserStatus(DWORD uid) const override {
        std::lock_guard<std::mutex> g(m_Lock);
        Note("status", uid);
        auto it = m_Records.find(uid);
        return it == m_Records.end() ? (BYTE)STATUS_OFFLINE : it->second.m_bStatus;
    }
    BOOL IsInContactList(DWORD uid) const override {
        std::lock_guard<std::mutex> g(m_Lock);
        Note("member", uid);
        return m_Records.count(uid) != 0;
    }
    std::unique_ptr<CryptoKey> NewPeerKey(DWORD uid) const override {
        std::lock_guard<std::mutex> g(m_Lock);
        Note("key", uid);
        auto it = m_Keys.find(uid);
        if (it == m_Keys.end()) return nullptr;
        return std::unique_ptr<CryptoKey>(new CryptoKey(uid, it->second));
    }
    void SetConnectState(DWORD state, DWORD uid) override {
        std::lock_guard<std::mutex> g(m_Lock);
        m_States.push_back({uid, state});
        auto it = m_Records.find(uid);
        if (it != m_Records.end()) it->second.m_dwConnectState = state;
    }
    void ApplyStatusList(CStatusList&) override {}
    void UpdateUserInfo(const UserInfo*) override {}

    void Put(const DynamicUserInfo& record, DWORD keyHandle) {
        std::lock_guard<std::mutex> g(m_Lock);
        m_Records[record.m_dwUID] = record;
        if (keyHandle) m_Keys[record.m_dwUID] = keyHandle;
        else m_Keys.erase(record.m_dwUID);
    }
    std::vector<std::pair<DWORD, DWORD>> States() const {
        std::lock_guard<std::mutex> g(m_Lock);
        return m_States;
    }
    int Asked(const std::string& what, DWORD uid) const {
        std::lock_guard<std::mutex> g(m_Lock);
        return (int)m_Asked.count(what + " " + std::to_string(uid));
    }

private:
    void Note(const char* what, DWORD uid) const { m_Asked.insert(std::string(what) + " " + std::to_string(uid)); }

    mutable std::mutex m_Lock;
    std::map<DWORD, DynamicUserInfo> m_Records;
    std::map<DWORD, DWORD> m_Keys;
    std::vector<std::pair<DWORD, DWORD>> m_States;
    mutable std::multiset<std::string> m_Asked;
};

class DirectoryTest : public AcceptTest {
protected:
    void SetUp() override {
        AcceptTest::SetUp();
        ASSERT_TRUE(m_BobListener.Ok());
        ASSERT_EQ(nullptr, m_list.FindUser(kBob)) << "Bob is the fake directory's alone";
        m_Env.contacts = &m_Directory;
    }
    DynamicUserInfo BobOnline() {
        DynamicUserInfo r;
        r.m_dwUID = kBob;
        r.m_bStatus = STATUS_ONLINE;
        r.m_dwAddress = Addr("127.0.0.2");   // refuses at once
        r.m_strAddress = "127.0.0.2";
        r.m_wPort = m_BobListener.Port();
        r.m_dwSecondAddress = Addr("127.0.0.1");
        r.m_dwVersion = PackVerInfo();
        r.m_bProtocol = 3;
        r.m_dwConnectState = CONNECT_UNTRIED;
        return r;
    }

    FakeDirectory m_Directory;
    RemotePeer m_Bob{kBob};
    TestListener m_BobListener{"127.0.0.1"};
};

TEST_F(DirectoryTest, TheRaceReachesAPeerOnlyTheDirectoryKnowsAndRecordsTheStateThere) {
    struct {
        const char* what;
        bool withKey;
    } cases[] = {{"the directory holds Bob's key", true}, {"the directory has no key for Bob", false}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_Directory.Put(BobOnline(), c.withKey ? m_Bob.keys.pub : 0);
        size_t statesBefore = m_Directory.States().size();
        m_Env.peerMethods = PEER_DIRECT | PEER_ALT_ADDRESS;
        CryptoKey *bobSend = NULL, *bobRecv = NULL;
        std::unique_ptr<STcpChannel> bobSide;
        std::future<int> bob = std::async(std::launch::async, [&] {
            std::unique_ptr<STcpChannel> ch = m_BobListener.Accept(10000);
            if (!ch) return -1;
            peer::Hello hello;
            int rc = m_Bob.Answer(ch.get(), kOwn, m_Own.pub, &hello, &bobSend, &bobRecv);
            bobSide = std::move(ch);
            return rc;
        });
        RaceProbe t(kBob);
        BOOL ok = t.ConnectPeer(TRUE, NULL);
        int bobResult = bob.get();
        EXPECT_GE(m_Directory.Asked("net", kBob), 1);
        EXPECT_GE(m_Directory.Asked("key", kBob), 1);
        std::vector<std::pair<DWORD, DWORD>> states = m_Directory.States();
        ASSERT_EQ(statesBefore + 1, states.size()) << "one connect state per race";
        EXPECT_EQ(kBob, states.back().first);
        if (c.withKey) {
            EXPECT_EQ(0, bobResult);
            ASSERT_TRUE(ok) << "status " << t.GetStatus();
            EXPECT_EQ(1u, t.m_ConnectionMethod) << "the second address is the one that answers";
            EXPECT_EQ((DWORD)CONNECT_DIRECT, states.back().second);
        } else {
            EXPECT_FALSE(ok) << "no key: Bob cannot be checked";
            EXPECT_NE((DWORD)CONNECT_DIRECT, states.back().second);
        }
        EXPECT_EQ(nullptr, m_list.FindUser(kBob)) << "the account's list was not touched";
        FreeKeys(bobSend, bobRecv);
    }
}

TEST_F(DirectoryTest, TheAcceptingWorkerChecksTheCallerAgainstTheDirectorysKey) {
    struct {
        const char* what;
        bool withKey;
        int runs;
    } cases[] = {{"the directory holds Bob's key", true, 1}, {"the directory has no key for Bob", false, 0}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_Directory.Put(BobOnline(), c.withKey ? m_Bob.keys.pub : 0);
        g_EchoRuns = 0;
        std::unique_ptr<STcpChannel> ch = Connect();
        CryptoKey *s = NULL, *r = NULL;
        int rc = m_Bob.Call(ch.get(), kOwn, m_Own.pub, &s, &r);
        if (c.withKey) {
            ASSERT_EQ(0, rc);
            RC4Stream st(ch.get(), s, r);
            st << (WORD)REQ_CHAT << (DWORD)7;
            DWORD back = 0;
            st >> back;
            EXPECT_EQ(8u, back);
        } else {
            EXPECT_NE(0, rc) << "a caller the directory has no key for is refused";
        }
        EXPECT_TRUE(EntriesGone());
        EXPECT_EQ(c.runs, g_EchoRuns.load());
        EXPECT_GE(m_Directory.Asked("key", kBob), 1);
        FreeKeys(s, r);
    }
}

}  // namespace
