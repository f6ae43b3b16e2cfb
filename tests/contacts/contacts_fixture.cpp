/*
 * Supports contact-list tests by turning view calls into strings, filling the database and the
 * model, and tracking when queued items die. A test can store contacts first, then loads the
 * model, acts on it, and compares the strings that Take hands over and clears. Fake items register
 * in a locked global set, so that teardown can detach their counters before the list deletes what
 * it still holds. The crypto library starts once before the tests and goes down after them.
 */
#include "contacts_fixture.h"

#include <mutex>
#include <set>
#include <sstream>

#include "sigilon.h"

namespace {

// The separator depends on the output so far being non-empty, which works because an operation
// name comes first. An empty later argument still shows: "AddGroup" and "" give "AddGroup|".
std::string Join(std::initializer_list<std::string> parts) {
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : "|") + p;
    return out;
}

// Taking DWORD makes BYTE and WORD arguments print as decimal numbers rather than characters. A
// negative image would print unsigned: -1 gives 4294967295.
std::string Num(DWORD n) { return std::to_string(n); }

}  // namespace

std::string Str(LPCSTR text) { return text ? text : "(null)"; }

HTREEITEM RecordingView::AddContact(LPCSTR name, LPCSTR group, int image, DWORD uid) {
    calls.push_back(Join({"AddContact", Str(name), Str(group), Num(image), Num(uid)}));
    // The handle is the call count after the push, so it is never NULL. It starts again at 1 after
    // a Take.
    return reinterpret_cast<HTREEITEM>(static_cast<UINT_PTR>(calls.size()));
}
void RecordingView::RemoveContact(DWORD uid, LPCSTR group, BOOL dropEvents) {
    calls.push_back(Join({"RemoveContact", Num(uid), Str(group), Num(dropEvents)}));
}
void RecordingView::SelectContact(LPCSTR group, DWORD uid) { calls.push_back(Join({"SelectContact", Str(group), Num(uid)})); }
void RecordingView::SetContactText(LPCSTR text, LPCSTR group, DWORD uid) {
    calls.push_back(Join({"SetContactText", Str(text), Str(group), Num(uid)}));
}
HTREEITEM RecordingView::MoveContact(DWORD uid, LPCSTR newGroup, LPCSTR oldGroup) {
    calls.push_back(Join({"MoveContact", Num(uid), Str(newGroup), Str(oldGroup)}));
    return NULL;
}
void RecordingView::UpdateStatus(DWORD uid, BYTE status, LPCSTR group) {
    calls.push_back(Join({"UpdateStatus", Num(uid), Num(status), Str(group)}));
}
HTREEITEM RecordingView::AddGroup(LPCSTR name) {
    calls.push_back(Join({"AddGroup", Str(name)}));
    return NULL;
}
void RecordingView::RemoveGroup(LPCSTR name) { calls.push_back(Join({"RemoveGroup", Str(name)})); }
void RecordingView::ExpandGroup(LPCSTR name) { calls.push_back(Join({"ExpandGroup", Str(name)})); }
void RecordingView::RenameGroup(LPCSTR newName, LPCSTR oldName) {
    calls.push_back(Join({"RenameGroup", Str(newName), Str(oldName)}));
}
void RecordingView::RemoveAll() { calls.push_back("RemoveAll"); }
void RecordingView::CloseUserInfo(DWORD uid) { calls.push_back(Join({"CloseUserInfo", Num(uid)})); }
void RecordingView::ClearEventIcon(DWORD uid, WORD kind) { calls.push_back(Join({"ClearEventIcon", Num(uid), Num(kind)})); }
void RecordingView::ShowEventIcon(WORD kind, DWORD uid, LPCSTR group) {
    calls.push_back(Join({"ShowEventIcon", Num(kind), Num(uid), Str(group)}));
}

std::vector<std::string> RecordingView::Take() {
    std::vector<std::string> out;
    out.swap(calls);
    return out;
}

DWORD SigilonKeyFactory(DWORD uid, const BYTE* key, DWORD length) {
    return SProgramWiring::KeyFromStoredBlob(uid, key, length);
}

std::string NewPublicBlob() {
    CryptoKey k;
    // A non-fatal check, because googletest's ASSERT macros cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(SCrypto::GenXKey(k));
    BYTE* blob = k.GetPBlob();
    // Built with an explicit length, since a binary blob may contain zero bytes. The blob is the
    // caller's to free once copied.
    std::string out(reinterpret_cast<char*>(blob), k.GetPLength());
    free(blob);
    return out;
}

namespace {

class CryptoEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(SCrypto::InitSCrypto(NULL)); }
    void TearDown() override { SCrypto::Down(); }
};

::testing::Environment* const g_crypto = ::testing::AddGlobalTestEnvironment(new CryptoEnvironment);

}  // namespace

void ContactsTest::SetUp() {
    QuarryTest::SetUp();
    SDB::SetKeyFactory(&SigilonKeyFactory);
}

namespace {
std::mutex g_itemsLock;
// Holds the items now alive without owning them; g_itemsLock guards it.
std::set<FakeItem*> g_items;
}  // namespace

FakeItem::FakeItem(DWORD uid, WORD kind, int* deleted) : STransaction(uid, NULL), m_kind(kind), m_deleted(deleted) {
    std::lock_guard<std::mutex> g(g_itemsLock);
    g_items.insert(this);
}

FakeItem::~FakeItem() {
    std::lock_guard<std::mutex> g(g_itemsLock);
    g_items.erase(this);
    if (m_deleted) ++*m_deleted;
}

void FakeItem::ForgetCounters() {
    std::lock_guard<std::mutex> g(g_itemsLock);
    for (FakeItem* item : g_items) item->m_deleted = NULL;
}

void ContactsTest::TearDown() {
    FakeItem::ForgetCounters();
    // Cleared while the base fixture and m_view are still up, since the list works with both.
    m_list.Clear();
    QuarryTest::TearDown();
}

void ContactsTest::StoreContact(DWORD uid, LPCSTR group, LPCSTR storedNick, DWORD marker, DWORD props) {
    ContactListItem item;
    item.m_dwUID = uid;
    item.m_strGroup = group;
    item.m_dwProps = props;
    item.m_dwPropsMarker = marker;
    UserInfo info(uid);
    info.m_strNick = storedNick;
    // Writes to the database only, so a test must call this before LoadQuietly for the model to
    // see the contact.
    ASSERT_EQ(QR_OK, SDBContactList().AddToContactList(item, info));
}

void ContactsTest::LoadQuietly() {
    ASSERT_EQ(0, m_list.Load(&m_view));
    m_view.Take();
}

void ContactsTest::AddContact(DWORD uid, LPCSTR nick, LPCSTR group) {
    UserInfo info(uid);
    info.m_strNick = nick;
    std::string key = NewPublicBlob();
    ASSERT_EQ(0, m_list.AddToContactList(&info, reinterpret_cast<const BYTE*>(key.data()), DWORD(key.size()), group));
    // Drops every call recorded so far, including earlier ones the test has not taken yet.
    m_view.Take();
}

DynamicUserInfo ContactsTest::OnlineRecord(DWORD uid, BYTE status, DWORD second) {
    DynamicUserInfo r;
    r.m_dwUID = uid;
    r.m_bStatus = status;
    // The first octet sits in the lowest byte: 0xC0 is 192.
    r.m_dwAddress = 0x0401A8C0;  // 192.168.1.4
    r.m_wPort = 7100;
    r.m_dwLinkFlags = 0x00050103;  // capabilities, listed by peer, proxy flags
    r.m_dwSecondAddress = second;
    r.m_dwVersion = 0x0217;
    r.m_bProtocol = 3;
    return r;
}
