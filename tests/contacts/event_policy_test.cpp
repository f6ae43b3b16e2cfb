// Event policy bits and waiting items.
#include "contacts_fixture.h"

#include "contacts/event_policy.h"
#include "manager/transaction_manager.h"

#include <shlwapi.h>
#include <winternl.h>

#include <string>

// Checks which accept and decline bits each kind obeys. Kinds 7 and 12 share one pair, as do 39
// and 62, so the eight rows cover six distinct pairs.
TEST(EventPolicy, EachKindReadsItsOwnPair) {
    struct Case {
        WORD kind;
        DWORD accept, decline;
    } const cases[] = {
        {7, 1u << 7, 1u << 8},   {12, 1u << 7, 1u << 8},  {31, 1u << 1, 1u << 2},  {33, 1u << 4, 1u << 5},
        {39, 1u << 14, 1u << 15}, {62, 1u << 14, 1u << 15}, {43, 1u << 21, 1u << 22}, {48, 1u << 19, 1u << 23},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // The popup bit is independent of the answer: no bits give 0, accept alone gives only the
        // automatic answer, and adding EV_POPUP_RESPONSE adds EVENT_POPUP to it.
        EXPECT_EQ(0u, EventPolicyOfWord(0, c.kind, 0));
        EXPECT_EQ(DWORD(EVENT_AUTO_ACCEPT), EventPolicyOfWord(c.accept, c.kind, 0));
        EXPECT_EQ(DWORD(EVENT_POPUP | EVENT_AUTO_ACCEPT), EventPolicyOfWord(c.accept | EV_POPUP_RESPONSE, c.kind, 0));
        EXPECT_EQ(DWORD(EVENT_AUTO_DECLINE), EventPolicyOfWord(c.decline, c.kind, 0));
        // Decline wins over accept.
        EXPECT_EQ(DWORD(EVENT_POPUP | EVENT_AUTO_DECLINE),
                  EventPolicyOfWord(c.accept | c.decline | EV_POPUP_RESPONSE, c.kind, 0));
        // Every other pair's bits leave this kind alone.
        DWORD others = 0;
        // Gathers the bits of the foreign pairs. Rows are compared by accept bit rather than kind,
        // so that kinds sharing a pair do not count as foreign: for kind 7 the row of kind 12 is
        // skipped, leaving bits 1, 2, 4, 5, 14, 15, 19, 21, 22 and 23.
        for (const Case& o : cases)
            if (o.accept != c.accept) others |= o.accept | o.decline;
        EXPECT_EQ(0u, EventPolicyOfWord(others, c.kind, 0));
    }
}

// Kind 32 can only pop up. It does so for EV_POPUP_RESPONSE in the first word or EV_MAIL_DIALOG in
// the last argument, and the latter bit has no effect in the first word.
TEST(EventPolicy, MailNoticeAndOtherKinds) {
    EXPECT_EQ(0u, EventPolicyOfWord(0, 32, 0));
    EXPECT_EQ(DWORD(EVENT_POPUP), EventPolicyOfWord(EV_POPUP_RESPONSE, 32, 0));
    EXPECT_EQ(DWORD(EVENT_POPUP), EventPolicyOfWord(0, 32, EV_MAIL_DIALOG));
    EXPECT_EQ(0u, EventPolicyOfWord(EV_MAIL_DIALOG, 32, 0));  // a global bit, not a contact's
    const WORD others[] = {14, 17, 35, 60, 64};
    // These kinds have no accept or decline pair. With all bits set only the popup remains, and
    // with all bits but EV_POPUP_RESPONSE nothing does, so none of them is answered automatically.
    for (WORD kind : others) {
        EXPECT_EQ(DWORD(EVENT_POPUP), EventPolicyOfWord(0xFFFFFFFF, kind, 0));
        EXPECT_EQ(0u, EventPolicyOfWord(~DWORD(EV_POPUP_RESPONSE), kind, 0));
    }
}

TEST_F(ContactsTest, SystemSendersAreNeverAnsweredForTheUser) {
    LoadQuietly();
    const DWORD everything = 0xFFFFFFFF;
    const DWORD kinds[] = {7, 12, 31, 33, 48};
    // 9999 is the last system uid; the check after the loops uses 10000 to pin the other side of
    // the boundary.
    const DWORD systemUids[] = {1, 2, 9999};
    for (DWORD uid : systemUids)
        for (DWORD kind : kinds) {
            SCOPED_TRACE(uid);
            // Accept and decline bits are both set here, yet only a popup results. Clearing the
            // single bit EV_SERVER_POPUP then gives 0 although every other bit stays set, so that
            // bit alone decides for system senders.
            EXPECT_EQ(DWORD(EVENT_POPUP), GetEventPolicy(m_list, uid, WORD(kind), SEventProps(everything)));
            EXPECT_EQ(0u, GetEventPolicy(m_list, uid, WORD(kind), SEventProps(everything & ~DWORD(EV_SERVER_POPUP))));
        }
    // 10000 is a user.
    EXPECT_EQ(DWORD(EVENT_POPUP | EVENT_AUTO_DECLINE), GetEventPolicy(m_list, 10000, 12, SEventProps(everything)));
}

TEST_F(ContactsTest, OwnSettingsOverrideTheGlobalWord) {
    // Both contacts go into the database before the load. They differ in PROP_OWN_SETTINGS, which
    // decides whether the rest of the contact's word counts.
    StoreContact(24001, "G", "own", PROPS_MARKER_SET, PROP_OWN_SETTINGS | EV_FILE_ACCEPT | EV_PLAY_SOUND);
    StoreContact(24002, "G", "global", PROPS_MARKER_SET, EV_FILE_DECLINE);  // own settings off: ignored
    LoadQuietly();
    const DWORD global = EV_FILE_DECLINE | EV_POPUP_RESPONSE;
    // The own word replaces the global one and is not merged with it. The global word asks for
    // decline and popup, but 24001 gets a plain accept, without the popup. 24002 has its own
    // settings off and 55555 is unknown to the list, so both follow the global word.
    EXPECT_EQ(DWORD(EVENT_AUTO_ACCEPT), GetEventPolicy(m_list, 24001, 33, SEventProps(global)));
    EXPECT_EQ(DWORD(EVENT_POPUP | EVENT_AUTO_DECLINE), GetEventPolicy(m_list, 24002, 33, SEventProps(global)));
    EXPECT_EQ(DWORD(EVENT_POPUP | EVENT_AUTO_DECLINE), GetEventPolicy(m_list, 55555, 33, SEventProps(global)));
    // Sound follows the same choice of word: 24001 plays it from its own word though the global
    // word is 0, while 24002 depends on the global word.
    EXPECT_TRUE(IsEventSoundEnabled(m_list, 24001, SEventProps(0)));
    EXPECT_FALSE(IsEventSoundEnabled(m_list, 24002, SEventProps(0)));
    EXPECT_TRUE(IsEventSoundEnabled(m_list, 24002, SEventProps(EV_PLAY_SOUND)));
}

// The result is a zero-based position in the list, or -1 for a NULL list, an empty list or a kind
// that is not there. With kinds 33, 12, 12 queued, asking for 12 gives 1, not 2.
TEST(PendingItems, FindsTheFirstOfAKind) {
    EXPECT_EQ(-1, FindPendingItemOfKind(NULL, 12));
    CPtrList pending;
    EXPECT_EQ(-1, FindPendingItemOfKind(&pending, 12));
    // These items live on the stack, which works because CPtrList stores bare pointers and does
    // not delete what they point to.
    FakeItem a(20000, 33, NULL), b(20000, 12, NULL), c(20000, 12, NULL);
    pending.AddTail(&a);
    pending.AddTail(&b);
    pending.AddTail(&c);
    EXPECT_EQ(0, FindPendingItemOfKind(&pending, 33));
    EXPECT_EQ(1, FindPendingItemOfKind(&pending, 12));
    EXPECT_EQ(-1, FindPendingItemOfKind(&pending, 31));
}

TEST_F(ContactsTest, OutsideSendersGetTheirOwnGroupNode) {
    LoadQuietly();
    const std::string outside(SContactList::NotInListGroup());
    int deleted = 0;
    // The first outsider makes the model create the group node, then the contact, then the mark,
    // in that order. The later ones find the node in place, so no second AddGroup is expected.
    ASSERT_NE(nullptr, m_list.QueueIncomingItem(new FakeItem(70001, 12, &deleted), 70001, "Olga", FALSE));
    EXPECT_EQ(Calls({"AddGroup|" + outside, "AddContact|Olga|" + outside + "|2|70001", "ShowEventIcon|12|70001|" + outside}),
              m_view.Take());
    // No nick: the uid in decimal; a popped-up item leaves no mark.
    ASSERT_NE(nullptr, m_list.QueueIncomingItem(new FakeItem(70002, 60, &deleted), 70002, "", TRUE));
    EXPECT_EQ(Calls({"AddContact|70002|" + outside + "|2|70002"}), m_view.Take());
    // A hostile nick is bounded and cleaned.
    std::string hostile = "x*|y\x01" + std::string(300, 'z');
    ASSERT_NE(nullptr, m_list.QueueIncomingItem(new FakeItem(70003, 12, &deleted), 70003, hostile.c_str(), TRUE));
    std::string shown(m_list.FindUser(70003)->m_strDisplayName);
    // The input has 305 characters, enough to reach the limit, so the stored name must be exactly
    // kMaxReceivedNick long. The pair "*|" must not survive in it.
    EXPECT_EQ(size_t(contact_names::kMaxReceivedNick), shown.size());
    EXPECT_EQ(std::string::npos, shown.find("*|"));
    // An outsider is not in the contact list, yet still counts when the group is asked whether it
    // is empty.
    EXPECT_FALSE(m_list.IsInContactList(70001));
    EXPECT_FALSE(m_list.IsGroupEmpty(outside.c_str()));
    m_view.Take();

    CDWordArray uids;
    uids.Add(70001);
    uids.Add(70002);
    // Removing a contact also deletes its waiting items, so two deletions are counted here. The
    // third outsider goes with the group: the count rises to 3, and the view gets one RemoveGroup
    // without a RemoveContact for 70003.
    ASSERT_EQ(0, m_list.RemoveContacts(uids));
    EXPECT_EQ(Calls({"RemoveContact|70001|" + outside + "|1", "RemoveContact|70002|" + outside + "|1"}), m_view.Take());
    EXPECT_EQ(2, deleted);
    ASSERT_EQ(0, m_list.DeleteGroup(outside.c_str()));
    EXPECT_EQ(Calls({"RemoveGroup|" + outside}), m_view.Take());
    EXPECT_EQ(3, deleted);
    EXPECT_TRUE(m_list.m_outsiders.IsEmpty());
    EXPECT_TRUE(m_list.IsGroupEmpty(outside.c_str()));
}

TEST_F(ContactsTest, WaitingItemsComeOutOldestFirstWithTheirMarks) {
    LoadQuietly();
    AddContact(71001, "P", "G");
    int deleted = 0;
    FakeItem* first = new FakeItem(71001, 33, &deleted);
    FakeItem* second = new FakeItem(71001, 12, &deleted);
    // The sender is a listed contact, so no nick is needed and the mark appears in its own group
    // "G" without any new node.
    m_list.QueueIncomingItem(first, 71001, NULL, FALSE);
    m_list.QueueIncomingItem(second, 71001, NULL, FALSE);
    EXPECT_EQ(Calls({"ShowEventIcon|33|71001|G", "ShowEventIcon|12|71001|G"}), m_view.Take());
    // Taking an item clears its mark and then shows that of the next one waiting. When the last
    // item leaves, only the clearing call remains.
    EXPECT_EQ(first, m_list.TakeNextPendingItem(71001));
    EXPECT_EQ(Calls({"ClearEventIcon|71001|33", "ShowEventIcon|12|71001|G"}), m_view.Take());
    EXPECT_EQ(second, m_list.TakeNextPendingItem(71001));
    EXPECT_EQ(Calls({"ClearEventIcon|71001|12"}), m_view.Take());
    // An emptied queue and an unknown uid both give nullptr, and neither touches the view.
    EXPECT_EQ(nullptr, m_list.TakeNextPendingItem(71001));
    EXPECT_EQ(nullptr, m_list.TakeNextPendingItem(99999));
    EXPECT_TRUE(m_view.Take().empty());
    // Taking an item passes ownership to the caller. The final count of 2 comes from these two
    // deletes, so the list must not have deleted the items itself.
    delete first;
    delete second;
    EXPECT_EQ(2, deleted);
}

TEST_F(ContactsTest, GoingOfflineDropsWaitingItemsButNotTheTree) {
    LoadQuietly();
    AddContact(72001, "P", "G");
    int deleted = 0;
    m_list.QueueIncomingItem(new FakeItem(72001, 12, &deleted), 72001, NULL, FALSE);
    m_list.QueueIncomingItem(new FakeItem(72002, 12, &deleted), 72002, "o", FALSE);
    CStatusList list;
    DynamicUserInfo on = OnlineRecord(72001, STATUS_ONLINE);
    list.AddTail(on);
    // Puts 72001 online first, so that ClearPendingItems has a status to reset.
    m_list.ApplyStatusList(list);
    m_view.Take();
    // Deletes the items of contacts and outsiders alike and sets the contact offline, all without
    // a single view call. The contact itself stays in the list.
    m_list.ClearPendingItems();
    EXPECT_EQ(2, deleted);
    EXPECT_TRUE(m_view.Take().empty());
    EXPECT_EQ(STATUS_OFFLINE, m_list.GetUserStatus(72001));
    EXPECT_TRUE(m_list.IsInContactList(72001));
    EXPECT_EQ(nullptr, m_list.TakeNextPendingItem(72002));
}

// The transaction manager keeps what system senders leave for the user.
struct SystemItemsCase {
    const char* what;
    bool clearAll;   // Clear, or ClearPendingItems (going offline)
};

TEST_F(ContactsTest, ClearingAlsoEmptiesTheWaitingSystemItems) {
    const SystemItemsCase cases[] = {{"going offline", false}, {"clear", true}};
    for (const SystemItemsCase& c : cases) {
        SCOPED_TRACE(c.what);
        CTransactionManager manager;
        LoadQuietly();
        // The list reaches this manager through the pointer, and the manager lives only for one
        // round of the loop. The pointer is therefore set back to NULL before the round ends;
        // otherwise the next clearing, at the latest the one in TearDown, would use a dead object.
        m_list.SetSystemItems(&manager);
        // Separate counters show that one clearing call reaches both places: two items held by the
        // manager and one queued for an outsider.
        int deleted = 0, contactItems = 0;
        manager.m_SystemItems.AddTail(new FakeItem(1, 12, &deleted));
        manager.m_SystemItems.AddTail(new FakeItem(9999, 12, &deleted));
        m_list.QueueIncomingItem(new FakeItem(74001, 12, &contactItems), 74001, "o", TRUE);
        if (c.clearAll) m_list.Clear();
        else m_list.ClearPendingItems();
        EXPECT_EQ(2, deleted);
        EXPECT_EQ(1, contactItems);
        EXPECT_TRUE(manager.m_SystemItems.IsEmpty());
        // Without a keeper nothing is reached.
        m_list.SetSystemItems(NULL);
        // With the pointer gone, ClearPendingItems must leave this item alone, so the manager
        // still holds one.
        manager.m_SystemItems.AddTail(new FakeItem(2, 12, &deleted));
        m_list.ClearPendingItems();
        EXPECT_EQ(1, manager.m_SystemItems.GetCount());
    }
}

TEST_F(ContactsTest, WaitingItemsAreBounded) {
    LoadQuietly();
    int deleted = 0;
    for (int i = 0; i < SContactList::kMaxPendingItems; ++i)
        ASSERT_NE(nullptr, m_list.QueueIncomingItem(new FakeItem(73001, 12, &deleted), 73001, "flood", TRUE));
    FakeItem* extra = new FakeItem(73001, 12, &deleted);
    // At the limit the item is refused with nullptr and stays with the caller, who must delete it.
    // That delete makes the count 1, and Clear adds the kMaxPendingItems items that were accepted.
    EXPECT_EQ(nullptr, m_list.QueueIncomingItem(extra, 73001, "flood", TRUE));
    delete extra;  // still the caller's
    EXPECT_EQ(1, deleted);
    m_list.Clear();
    EXPECT_EQ(SContactList::kMaxPendingItems + 1, deleted);
}

namespace {

// Wine's heap fills freed blocks and holds them back from reuse when the
// image's GlobalFlag asks for free checking: a read of a freed entry or map
// table then fails instead of finding the old bytes.
const DWORD kHeapChecks = 0x20 /* free */ | 0x10 /* tail */;
// Ends in a backslash because the file name of the program is appended to form the key.
const char kImageOptions[] = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options\\";

bool HeapChecksOn() {
    const BYTE* peb = reinterpret_cast<const BYTE*>(NtCurrentTeb()->ProcessEnvironmentBlock);
    // Both bits must be set: 0x30 passes, while 0x20 alone does not. The offset 0x68 is where a
    // 32-bit process keeps this field.
    return (*reinterpret_cast<const DWORD*>(peb + 0x68) & kHeapChecks) == kHeapChecks;   // NtGlobalFlag
}

// Runs one test of this program again in a child with the heap checks on;
// its exit code (0 when it passed).
DWORD RunWithHeapChecks(const char* test) {
    char self[MAX_PATH] = {0};
    GetModuleFileNameA(NULL, self, MAX_PATH);
    std::string key = std::string(kImageOptions) + PathFindFileNameA(self);
    HKEY k = NULL;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, NULL, 0, KEY_SET_VALUE, NULL, &k, NULL) != ERROR_SUCCESS)
        return 0xFFFFFFFF;
    // Windows applies this value when a process of that file name starts. The running process is
    // therefore unaffected, and the test needs a child.
    RegSetValueExA(k, "GlobalFlag", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&kHeapChecks), sizeof kHeapChecks);
    RegCloseKey(k);
    // The path is quoted because it may contain spaces. The filter limits the child to the one
    // test.
    std::string cmd = "\"" + std::string(self) + "\" --gtest_filter=" + test;
    STARTUPINFOA si = {sizeof(si)};
    // Together with the TRUE for handle inheritance below, this sends the child's output to the
    // same place as the parent's.
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi = {};
    // Stays as it is when the child cannot be started or does not end within 180 seconds, so both
    // cases come back as a non-zero code and fail the caller's check. 0xFFFFFFFF above means that
    // the key could not be opened.
    DWORD code = 0xFFFFFFFE;
    if (CreateProcessA(NULL, &cmd[0], NULL, NULL, TRUE, 0, NULL, NULL, &si, &pi)) {
        if (WaitForSingleObject(pi.hProcess, 180000) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
        else TerminateProcess(pi.hProcess, 0xFFFFFFFD);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    // Done after the child has ended, so that later starts of the program do not pick up the
    // setting.
    SHDeleteKeyA(HKEY_LOCAL_MACHINE, key.c_str());
    return code;
}

struct PolicyReader {
    // Shared by all the readers, whereas reads and wrong belong to one thread each and need no
    // lock.
    volatile LONG* stop = nullptr;
    const SContactList* list = nullptr;
    DWORD firstUid = 0;
    int uids = 0;
    LONG reads = 0;
    LONG wrong = 0;
};

// Reads policies as the accepting worker does, until told to stop. With the
// global word 0, a contact gives decline (his own settings) or nothing.
DWORD WINAPI ReadPolicies(LPVOID p) {
    PolicyReader* r = static_cast<PolicyReader*>(p);
    for (DWORD i = 0; *r->stop == 0; ++i) {
        // Cycles through the uids: with first uid 73001 and four uids, i = 5 gives 73002. The uids
        // field must not be 0, as it is the divisor.
        DWORD uid = r->firstUid + i % DWORD(r->uids);
        DWORD policy = GetEventPolicy(*r->list, uid, 12, SEventProps(0));
        // Both values are legal because the contact may be absent or not yet have its settings at
        // this moment. Any other value, such as a popup, means that the read saw something that
        // was never set.
        if (policy != 0 && policy != DWORD(EVENT_AUTO_DECLINE)) ++r->wrong;
        // Neither the global word 0 nor the settings given to the contacts ask for sound, so TRUE
        // is always wrong here.
        if (IsEventSoundEnabled(*r->list, uid, SEventProps(0))) ++r->wrong;
        ++r->reads;
    }
    return 0;
}

}  // namespace

TEST_F(ContactsTest, PoliciesAreReadSafelyWhileContactsComeAndGo) {
    // The first run only starts a child and checks its exit code. The child finds the checks on,
    // skips this branch and does the real work.
    if (!HeapChecksOn()) {
        EXPECT_EQ(0u, RunWithHeapChecks("ContactsTest.PoliciesAreReadSafelyWhileContactsComeAndGo"))
            << "the run with the heap checks on";
        return;
    }
    LoadQuietly();
    const DWORD first = 73001;
    const int kUids = 4, kReaders = 4;
    volatile LONG stop = 0;
    PolicyReader readers[kReaders];
    HANDLE threads[kReaders];
    for (int i = 0; i < kReaders; ++i) {
        readers[i].stop = &stop;
        readers[i].list = &m_list;
        readers[i].firstUid = first;
        readers[i].uids = kUids;
        threads[i] = CreateThread(NULL, 0, ReadPolicies, &readers[i], 0, NULL);
        ASSERT_NE(threads[i], (HANDLE)NULL);
    }
    // Each round empties the map, which frees its whole table.
    for (int round = 0; round < 60; ++round) {
        for (int u = 0; u < kUids; ++u) {
            AddContact(first + DWORD(u), "P", "G");
            // Set directly on the entry in the model, past the database. Readers may see 0 before
            // this line and decline after it.
            m_list.FindUser(first + DWORD(u))->m_dwProps = PROP_OWN_SETTINGS | EV_MESSAGE_DECLINE;
        }
        CDWordArray uids;
        for (int u = 0; u < kUids; ++u) uids.Add(first + DWORD(u));
        // All four go in one call, and the assertion after it confirms that the map really became
        // empty, since that is the state each round is meant to reach.
        ASSERT_EQ(0, m_list.RemoveContacts(uids));
        ASSERT_TRUE(m_list.m_contacts.IsEmpty());
    }
    InterlockedExchange(&stop, 1);
    // The readers' counters are plain fields, so they are examined only after every thread has
    // ended.
    ASSERT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(kReaders, threads, TRUE, 60000)) << "the readers ended";
    for (int i = 0; i < kReaders; ++i) {
        // Starts at a non-zero value, so a failed query cannot pass for the 0 that ReadPolicies
        // returns.
        DWORD code = STILL_ACTIVE;
        EXPECT_TRUE(GetExitCodeThread(threads[i], &code));
        EXPECT_EQ(0u, code);
        CloseHandle(threads[i]);
        // Without at least one read, zero wrong results would prove nothing.
        EXPECT_GT(readers[i].reads, 0);
        EXPECT_EQ(0, readers[i].wrong) << "reader " << i;
    }
}
