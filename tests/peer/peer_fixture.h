// The test account (its own user, its key pair and a contact list on a
// fresh database) with the transaction environment pointing at it, and the
// other side of a peer connection written with Tether directly: a listener
// on loopback and a peer that answers or opens the hello and the exchange
// with its own keys, or misbehaves on purpose.
#pragma once

#include <winsock2.h>
#include <afxwin.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include <net_channel.h>
#include <net_stream.h>
#include <key_exchange.h>
#include <sigilon.h>

#include "contacts/contact_list.h"
#include "contacts/null_contact_view.h"
#include "contacts/event_policy.h"
#include "quarry_fixture.h"
#include "manager/transaction_manager.h"
#include "wire/peer_hello.h"
#include "settings/connection_settings.h"
#include "settings/shared_settings.h"
#include "transaction/transaction_env.h"

// A key pair and its public half as a contact list would hold it.
struct TestKeys {
    TestKeys();
    // Takes over a key pair made elsewhere (the stand-in's users).
    explicit TestKeys(DWORD adoptPair);
    ~TestKeys();
    TestKeys(const TestKeys&) = delete;
    TestKeys& operator=(const TestKeys&) = delete;
    DWORD pair = 0;
    DWORD pub = 0;
    std::string blob;   // the public blob
};

// A listening TCP channel on loopback and what it accepts.
class TestListener {
public:
    explicit TestListener(const char* address = "127.0.0.1", WORD port = 0);
    WORD Port() const { return m_Port; }
    bool Ok() const { return m_Ok; }
    // The next connection, or NULL when none came in ms.
    std::unique_ptr<STcpChannel> Accept(DWORD ms);
    void Cancel() { m_Channel.Cancel(); }

private:
    STcpChannel m_Channel;
    WORD m_Port = 0;
    bool m_Ok = false;
};

DWORD Addr(const char* dotted);

// What a transaction races with: the kind only matters for the relay.
class RaceProbe : public STransaction {
public:
    explicit RaceProbe(DWORD uid, WORD code = REQ_CHAT) : STransaction(uid, NULL), m_Code(code) {}
    WORD GetCode() const override { return m_Code; }
    WORD m_Code;
};

// The other user, as the test plays it with Tether.
struct RemotePeer {
    DWORD uid;
    TestKeys keys;
    // adoptPair: a key pair made elsewhere (0: a fresh one).
    explicit RemotePeer(DWORD u, DWORD adoptPair = 0) : uid(u), keys(adoptPair) {}

    // The accepting side on ch: reads the 12-byte hello into *hello and runs
    // the exchange the hello asks for, checking the caller against
    // callerPub. The exchange's result (0 ok); on 0 the keys are the ones to
    // talk on (*send, *recv; one object for the one-key exchange).
    int Answer(SNetChannel* ch, DWORD callerUid, DWORD callerPub, peer::Hello* hello, CryptoKey** send,
               CryptoKey** recv);
    // The connecting side on ch: writes a protocol 2 hello as claimUid (uid
    // when 0) and runs the exchange with calleePub (the one-key form when
    // flags ask for it).
    int Call(SNetChannel* ch, DWORD calleeUid, DWORD calleePub, CryptoKey** send, CryptoKey** recv,
             DWORD claimUid = 0, BYTE flags = 0);
};

void FreeKeys(CryptoKey*& send, CryptoKey*& recv);

// True when the other end has closed ch (a read ends without data) within ms.
bool SeesClose(SNetChannel* ch, DWORD ms);

class FilterForTests : public ISenderFilter {
public:
    BOOL IsBlocked(DWORD uid) override { return blocked.count(uid) != 0; }
    DWORD GetPolicy(DWORD uid, WORD code) override { return code == declinedCode ? (DWORD)EVENT_AUTO_DECLINE : 0; }
    std::set<DWORD> blocked;
    WORD declinedCode = 0;
};

// A view that only keeps the model company.
typedef SNullContactListView QuietView;

class PeerTest : public QuarryTest {
protected:
    static constexpr DWORD kOwn = kUid;   // the account's user
    static constexpr DWORD kBob = 20002;
    static constexpr DWORD kCarol = 20003;

    void SetUp() override;
    void TearDown() override;

    // A contact of the list with the public half of keys.
    void AddPeer(DWORD uid, const TestKeys& keys);
    // The contact comes online as the server would report it.
    void SetOnline(DWORD uid, const char* address, WORD port, const char* second, DWORD linkFlags = 0,
                   BYTE protocol = 3);
    void SetOffline(DWORD uid);
    DynamicUserInfo Net(DWORD uid);

    QuietView m_view;
    SContactList m_list;
    TestKeys m_Own;
    STransactionEnv m_Env;
    // The settings the workers dial with (the environment's copy) and the
    // same settings as a session shares them.
    SConnectionSettings& m_Settings = m_Env.settings;
    SSharedSettings m_SharedSettings{&m_Env.settings, nullptr};
};

// A real transaction manager with its hidden window, the filter above and
// a builder for the kinds the tests accept; accepted channels are handed to
// it as the session's accept thread would.
class AcceptTest : public PeerTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Dispatches this thread's messages until done() or ms.
    bool PumpUntil(const std::function<bool()>& done, DWORD ms = 10000);
    // Bob (or who calls) connects; the accepted end goes to the manager.
    // The caller's end is returned.
    std::unique_ptr<STcpChannel> Connect(DWORD handshakeLimit = 30000);
    bool EntriesGone(DWORD ms = 10000) {
        return PumpUntil([&] { return m_Manager->GetEntryCount() == 0; }, ms);
    }

    FilterForTests m_Filter;
    CTransactionManager* m_Manager = NULL;
    TestListener m_Listener;
};

// An incoming kind for the tests (code 31): reads a u32 on the stream and
// answers it plus one, then reports to the manager.
extern std::atomic<int> g_EchoRuns;
extern std::atomic<DWORD> g_EchoTimeout;   // the channel's time-out as the work found it
STransaction* BuildEcho(const SIncomingArrival& a);
// The same work run on the accepting worker itself, as an offer's is.
STransaction* BuildEchoOnWorker(const SIncomingArrival& a);
