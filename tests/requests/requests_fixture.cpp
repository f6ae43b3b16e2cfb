#include "requests_fixture.h"

#include "message_pump.h"

#include <sigilon.h>

#include "app/program_wiring.h"
#include "requests/core_builders.h"
#include "session_fixture.h"

DynamicUserInfo StatusRecord(DWORD uid, BYTE status, DWORD address, WORD port) {
    DynamicUserInfo r;
    r.m_dwUID = uid;
    r.m_bStatus = status;
    r.m_dwAddress = address;
    r.m_wPort = port;
    r.m_dwLinkFlags = 0x00010100;
    r.m_dwSecondAddress = address;
    r.m_dwVersion = 0x0223;
    r.m_bProtocol = 2;
    r.m_strAddress = SContactList::DottedAddress(address);
    r.m_dwConnectState = CONNECT_UNTRIED;
    return r;
}

std::vector<BYTE> StatusBody(WORD count, const std::vector<DynamicUserInfo>& records) {
    BodyWriter w;
    *w << count;
    for (const DynamicUserInfo& r : records) r.Send(*w);
    return w.Bytes();
}

std::vector<BYTE> StatusBody(const std::vector<DynamicUserInfo>& records) {
    return StatusBody((WORD)records.size(), records);
}

bool PumpUntil(const std::function<bool()>& done, DWORD ms) {
    return PumpMessagesUntil(done, ms);
}

HTREEITEM PresenceView::AddContact(LPCSTR name, LPCSTR group, int image, DWORD uid) {
    calls.push_back(std::string("AddContact|") + name + "|" + group + "|" + std::to_string(image) + "|" +
                    std::to_string(uid));
    return NULL;
}

void PresenceView::RemoveContact(DWORD uid, LPCSTR group, BOOL) {
    calls.push_back("RemoveContact|" + std::to_string(uid) + "|" + group);
}

void PresenceView::UpdateStatus(DWORD uid, BYTE status, LPCSTR group) {
    calls.push_back("UpdateStatus|" + std::to_string(uid) + "|" + std::to_string(status) + "|" + group);
}

Calls PresenceView::Take() {
    Calls out;
    out.swap(calls);
    return out;
}

void ManagerOverListTest::AddContact(DWORD uid, LPCSTR nick, LPCSTR group) {
    UserInfo info(uid);
    info.m_strNick = nick;
    CryptoKey k;
    ASSERT_TRUE(SCrypto::GenXKey(k));
    BYTE blob[256];
    DWORD n = k.GetPBlob(blob, sizeof blob);
    ASSERT_NE(0u, n);
    ASSERT_EQ(0, m_list.AddToContactList(&info, blob, n, group));
    m_view.Take();
}

void ManagerOverListTest::SetUp() {
    StartLayers();
    QuarryTest::SetUp();
    SDB::SetKeyFactory(&SProgramWiring::KeyFromStoredBlob);   // the program's
    ASSERT_EQ(0, m_list.Load(&m_view));
    m_view.Take();
    AddContact(kFriend, "Friend", "G");
    AddContact(kOther, "Other", "G");
    logPath = m_place.root + "\\startup.log";
    qtest::WriteFileBytes(logPath, "");
    ASSERT_TRUE(log.OpenIfPresent(logPath.c_str()));
    manager = new CTransactionManager;
    STransactionManagerConfig config;
    config.contacts = &m_list;
    SStartupLog* startupLog = &log;
    config.logLine = [startupLog](const char* line) { startupLog->Write("%s", line); };
    config.ownUid = kUid;
    manager->Configure(config);
    ASSERT_TRUE(manager->CreateManagerWindow());
    ASSERT_TRUE(RegisterCoreRequestBuilders(manager->Factory()));
}

void ManagerOverListTest::TearDown() {
    PumpUntil([] { return false; }, 50);
    delete manager;
    log.Close();
    m_list.Clear();
    QuarryTest::TearDown();
}

namespace {
struct PushArgs {
    CTransactionManager* manager;
    WORD code;
    const std::vector<BYTE>* body;
};

DWORD WINAPI PushThread(LPVOID p) {
    PushArgs* a = static_cast<PushArgs*>(p);
    a->manager->OnPush(a->code, a->body->data(), (DWORD)a->body->size());
    return 0;
}
}  // namespace

void ManagerOverListTest::PushFromReader(WORD code, const std::vector<BYTE>& body) {
    PushArgs args{manager, code, &body};
    HANDLE h = CreateThread(NULL, 0, PushThread, &args, 0, NULL);
    ASSERT_NE(h, (HANDLE)NULL);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(h, 10000));
    CloseHandle(h);
}
