// The contact dialogs against the stand-in through a real session: a user
// looked up and added, refused inputs and refusing users, a contact and a
// large group deleted (requests of at most 255), a user blocked and
// unblocked; the look-up's reader against hostile replies; the contact-list
// file dialog's outcomes.
#include "messages/window_messages.h"

#include <gtest/gtest.h>

#include <afxwin.h>
#include <afxfile.h>
#include <commdlg.h>
#include <commctrl.h>

#include <memory>
#include <string>
#include <vector>

#include <net_stream.h>
#include <quarry_stores.h>
#include <tessel.h>

#include "contacts/contact_dialogs.h"
#include "contacts_fixture.h"
#include "message_pump.h"
#include "requests/get_user_info_request.h"
#include "requests/set_filter_request.h"
#include "requests/update_own_info_request.h"
#include "requests/user_details_request.h"
#include "session_fixture.h"
#include "skin_manager.h"
#include "timer/timer_service.h"
#include "transaction/presence_status.h"
#include "transaction/server_request.h"
#include "windows/wnd_manager.h"

SkinManager theSkinManager;

namespace {

const DWORD A = 10001;  // the test account's own uid (QuarryTest::kUid)
// B has A in his own contact list and C blocks A, both arranged in SetUp. D has no tie to A on the
// server, so a test can list him locally first.
const DWORD B = 40202, C = 40203, D = 40204;

std::string Text(HWND dlg, int id) {
    // The buffer starts empty, so a missing control reads as an empty text. Longer texts are cut
    // to 511 characters.
    char text[512] = "";
    ::GetDlgItemTextA(dlg, id, text, sizeof text);
    return text;
}

// Expected texts are loaded by string ID, so a reworded resource does not break the comparisons.
// The copy into std::string outlives whatever GetStrByID returned.
std::string S(UINT id) { return (LPCSTR)GetStrByID(id, NULL); }

class ContactDialogsNet : public ContactsTest {
protected:
    void SetUp() override {
        ContactsTest::SetUp();
        StartLayers();
        hServer = server.ServerKey();
        keys = server.AddUsers({{A, {}}, {B, {A}}, {C, {}}, {D, {}}});
        ASSERT_EQ(4u, keys.size());
        ASSERT_EQ(0, server.Command("block --data \"" + server.Data() + "\" --uid " + std::to_string(C) +
                                    " --blocked " + std::to_string(A)));
        // Start comes last in the chain, so the server is not launched when a key is missing.
        ASSERT_TRUE(hServer && keys[0] && server.Start());
        client.reset(new Client(server, A, keys[0], hServer));
        ASSERT_TRUE(client->Online());
        // Requests reach the session through this static pointer. It points into client, so it
        // must be cleared before client is destroyed.
        SServerRequest::s_pSession = &client->m_Session;
        qtest::ShownBoxes().clear();
        SDB::SetMessageBoxHook(&qtest::RecordingMessageBox);
        m_list.SetMessageBox(&qtest::RecordingMessageBox);
        LoadQuietly();
        context.contacts = &m_list;
        context.windows = &manager;
        context.timers = &timers;
        context.status = &status;
        context.ownUid = A;
        // The context is copied at the time of the call, so a field set later, such as opener,
        // still reaches dialogs opened afterwards. The status goes by pointer, so a change to it
        // is seen by dialogs already open.
        manager.m_WindowContext = [this] { return context; };
    }
    void TearDown() override {
        // The dialogs go first, while the session and the contact list they use still exist. The
        // static pointer is cleared next, and the client it points into is freed after that.
        manager.DestroyAll();
        SServerRequest::s_pSession = NULL;
        client.reset();
        ContactsTest::TearDown();
    }
    // Types the UID, presses Add and waits until the request has ended.
    CAddContactDlg* Add(const char* typed) {
        // A uid of 0 opens the dialog with nothing preset, so the UID field can be typed into.
        CAddContactDlg* dlg = static_cast<CAddContactDlg*>(manager.ShowAddContact(0));
        if (dlg == NULL) return NULL;
        ::SetDlgItemTextA(dlg->m_hWnd, IDC_AC_UID, typed);
        // SendMessage returns when the OK handler has run, not when the server has answered. A
        // request may still be under way when Add returns, so callers pump messages themselves.
        dlg->SendMessage(WM_COMMAND, IDOK, 0);
        return dlg;
    }
    bool WaitIdle(CRequestDialog* dlg) {
        return PumpMessagesUntil([&] { return manager.FindDialog(dlg->m_nTemplateId) == NULL || dlg->Request() == NULL; },
                                 20000);
    }

    StandIn server;
    DWORD hServer = 0;
    std::vector<DWORD> keys;
    std::unique_ptr<Client> client;
    SWindowContext context;
    CWndManager manager;
    STimerService timers;
    // The own presence as the dialogs read it through context.status. Tests set it to offline to
    // show which actions need the server.
    BYTE status = STATUS_ONLINE;
};

}  // namespace

TEST_F(ContactDialogsNet, AddsALookedUpUserWithHisKeyAndPresence) {
    CAddContactDlg* dlg = Add("40202");
    ASSERT_NE(nullptr, dlg);
    // Read before any message is pumped, so this is the text shown while the request is still
    // running.
    EXPECT_EQ(S(337), Text(dlg->m_hWnd, IDC_CD_STATUS));
    // Success closes the dialog. If the wait fails the dialog is still there, so its status text
    // can explain why.
    ASSERT_TRUE(PumpMessagesUntil([&] { return manager.FindDialog(IDD_ADD_CONTACT) == NULL; }, 20000))
        << Text(dlg->m_hWnd, IDC_CD_STATUS);
    ASSERT_TRUE(m_list.IsInContactList(B));
    // No group was chosen, so the new contact lands in the default one, whose name is string 338.
    EXPECT_EQ(S(338), Str(m_list.GetGroupName(B)));
    EXPECT_NE(0u, m_list.GetPublicKey(B)) << "the key came with the look-up";
    // B lists A and is not online: offline, as the stand-in said.
    EXPECT_EQ(STATUS_OFFLINE, m_list.GetUserStatus(B));
    EXPECT_TRUE(server.WaitEvent("lookup 10001 asked 40202: added", 5000));
    // The look-up must also reach the user store, not just the contact list in memory.
    UserInfo stored;
    ASSERT_EQ(0, SDBUserInfo().GetUserInfo(B, stored));
    EXPECT_EQ(B, stored.m_dwUID);
}

TEST_F(ContactDialogsNet, RefusedInputsSendNothingAndRefusalsSaySo) {
    // D is made a contact beforehand, so typing 40204 is turned down locally as a user already
    // listed.
    AddContact(D, "Dina", "Friends");
    // Inputs with sent false must be stopped before a request exists. 10001 is A's own uid.
    // 4294967296 is 2^32, which would wrap to 0 in a DWORD, while 4294967295 is the largest value
    // that fits and must go out unchanged. "12a45" would pass as 12 if parsing stopped at the
    // letter.
    struct {
        const char* typed;
        std::string shown;
        bool sent;
    } cases[] = {
        {"", S(10034), false},
        {"9999", "Error! Invalid UID.", false},
        {"10001", "Error! Invalid UID.", false},
        {"4294967296", "Error! Invalid UID.", false},
        {"12a45", "Error! Invalid UID.", false},
        {"40204", S(343), false},
        // Every digit read: the ten-digit UID is asked as it stands.
        {"4294967295", "UID 4294967295 is not available.", true},
        {"49999", "UID 49999 is not available.", true},
        {"40203", "UID 40203 is not available.", true},  // C blocks A
    };
    for (auto& c : cases) {
        CAddContactDlg* dlg = Add(c.typed);
        ASSERT_NE(nullptr, dlg) << c.typed;
        if (c.sent) {
            // The request must exist right after the press; otherwise the wait below would succeed
            // at once without proving that anything was sent.
            EXPECT_NE(nullptr, dlg->Request()) << c.typed;
            ASSERT_TRUE(PumpMessagesUntil([&] { return dlg->Request() == NULL; }, 20000)) << c.typed;
            EXPECT_EQ(S(346), Text(dlg->m_hWnd, IDOK)) << "Add turns into Retry";
            EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(dlg->m_hWnd, IDOK)));
        } else {
            EXPECT_EQ(nullptr, dlg->Request()) << c.typed;
        }
        EXPECT_EQ(c.shown, Text(dlg->m_hWnd, IDC_CD_STATUS)) << c.typed;
        EXPECT_NE(nullptr, manager.FindDialog(IDD_ADD_CONTACT)) << "the dialog stays for another try";
        // An open dialog is handed out again by the manager, so it has to go for the next case to
        // start with a fresh status line and button.
        dlg->DestroyWindow();
    }
    // The user reads the same "not available" text for an unknown uid and for one who blocks him.
    // The difference shows in the server's log alone.
    EXPECT_TRUE(server.WaitEvent("lookup 10001 asked 4294967295: unknown", 5000));
    EXPECT_TRUE(server.WaitEvent("lookup 10001 asked 40203: refused", 5000));
    EXPECT_FALSE(m_list.IsInContactList(C));
    // 9999 was typed before the look-ups whose events have just been seen, so a request for it
    // would be in the log by now.
    EXPECT_EQ(0, server.CountEvents("asked 9999"));
    // Offline: nothing is asked.
    status = STATUS_OFFLINE;
    context.status = &status;
    CAddContactDlg* dlg = Add("40202");
    EXPECT_EQ(S(336), Text(dlg->m_hWnd, IDC_CD_STATUS));
    EXPECT_EQ(nullptr, dlg->Request());
}

TEST_F(ContactDialogsNet, APresetUidCannotBeEdited) {
    CDialog* dlg = manager.ShowAddContact(B);
    ASSERT_NE(nullptr, dlg);
    EXPECT_EQ("40202", Text(dlg->m_hWnd, IDC_AC_UID));
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(dlg->m_hWnd, IDC_AC_UID)));
    // A second call while the dialog is open returns that same dialog instead of making another.
    EXPECT_EQ(dlg, manager.ShowAddContact(B)) << "one at a time";
}

TEST_F(ContactDialogsNet, DeletesAContactOnTheServerFirst) {
    AddContact(B, "Boris", "Work");
    CDialog* dlg = manager.ShowDeleteUser(B, FALSE, NULL);
    ASSERT_NE(nullptr, dlg);
    EXPECT_EQ(S(381), Text(dlg->m_hWnd, IDOK));
    EXPECT_NE(std::string::npos, Text(dlg->m_hWnd, IDC_CD_STATUS).find("Boris (40202)"));
    // Offline: the contact stays.
    status = STATUS_OFFLINE;
    // The offline check happens at the press and leaves the dialog open. The same dialog can
    // therefore be pressed again below, once the status is back to online.
    dlg->SendMessage(WM_COMMAND, IDOK, 0);
    EXPECT_EQ(S(336), Text(dlg->m_hWnd, IDC_CD_STATUS));
    EXPECT_TRUE(m_list.IsInContactList(B));
    status = STATUS_ONLINE;
    dlg->SendMessage(WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(PumpMessagesUntil([&] { return manager.FindDialog(IDD_DELETE_CONTACT) == NULL; }, 20000));
    EXPECT_FALSE(m_list.IsInContactList(B));
    EXPECT_TRUE(server.WaitEvent("remove 10001: ", 5000));
}

TEST_F(ContactDialogsNet, AGroupOf300GoesInRequestsOf255ThenTheGroupIsGone) {
    // The uids run from 50000 to 50299 and are added locally only, so the server has none of them
    // in A's list. That is why its log reports 0 removed, in requests of 255 and 300 - 255 = 45.
    for (DWORD i = 0; i < 300; ++i) {
        UserInfo info(50000 + i);
        info.m_strNick.Format("u%lu", (unsigned long)i);
        ASSERT_EQ(0, m_list.AddToContactList(&info, NULL, 0, "Big")) << i;
    }
    CDialog* dlg = manager.ShowDeleteGroup("Big");
    ASSERT_NE(nullptr, dlg);
    dlg->SendMessage(WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(PumpMessagesUntil([&] { return manager.FindDialog(IDD_DELETE_GROUP) == NULL; }, 30000))
        << Text(dlg->m_hWnd, IDC_CD_STATUS);
    EXPECT_TRUE(server.WaitEvent("remove 10001: 0 of 255", 5000));
    EXPECT_TRUE(server.WaitEvent("remove 10001: 0 of 45", 5000));
    EXPECT_FALSE(m_list.GroupExists("Big"));
    // Both ends of the uid range are checked, since they would show a first or a last batch left
    // behind.
    EXPECT_FALSE(m_list.IsInContactList(50000));
    EXPECT_FALSE(m_list.IsInContactList(50299));
}

TEST_F(ContactDialogsNet, EmptyGroupsAndMovesNeedNoServer) {
    ASSERT_EQ(0, m_list.AddGroup("Empty"));
    // With nobody to delete or move, the group is removed at once and no dialog is returned.
    EXPECT_EQ(nullptr, manager.ShowDeleteGroup("Empty"));
    EXPECT_FALSE(m_list.GroupExists("Empty"));
    AddContact(B, "Boris", "Work");
    // The move below needs the default group as a target, so it is created if the list does not
    // have it yet.
    if (!m_list.GroupExists(S(338).c_str())) ASSERT_EQ(0, m_list.AddGroup(S(338).c_str()));
    // Moving contacts between groups is local work, so it must succeed offline.
    status = STATUS_OFFLINE;
    CDialog* dlg = manager.ShowDeleteGroup("Work");
    ASSERT_NE(nullptr, dlg);
    dlg->CheckDlgButton(IDC_DG_MOVE, BST_CHECKED);
    // CheckDlgButton changes the box without sending BN_CLICKED, so the notification is sent by
    // hand for the dialog to react as it would to a real click.
    dlg->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_DG_MOVE, BN_CLICKED), (LPARAM)::GetDlgItem(dlg->m_hWnd, IDC_DG_MOVE));
    EXPECT_EQ(S(338), Text(dlg->m_hWnd, IDC_DG_TARGET)) << "the default group is chosen";
    dlg->SendMessage(WM_COMMAND, IDOK, 0);
    // No messages are pumped first: without a request, OK closes the dialog before SendMessage
    // returns.
    EXPECT_EQ(nullptr, manager.FindDialog(IDD_DELETE_GROUP));
    EXPECT_TRUE(m_list.IsInContactList(B));
    EXPECT_EQ(S(338), Str(m_list.GetGroupName(B)));
    EXPECT_EQ(0, server.CountEvents("remove 10001"));
}

TEST_F(ContactDialogsNet, BlocksATypedUserThenRefusesHimTwiceAndUnblocks) {
    // The ignore list stays open through the whole test, to show that it follows changes made by
    // the other dialog.
    CDialog* list = manager.ShowIgnoreList();
    ASSERT_NE(nullptr, list);
    CIgnoreListDlg* ignore = static_cast<CIgnoreListDlg*>(list);
    EXPECT_EQ(0, ignore->RowCount());
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(list->m_hWnd, IDC_IL_UNBLOCK)));
    CDialog* dlg = manager.ShowFilterDialog(FALSE, 0);
    ASSERT_NE(nullptr, dlg);
    struct {
        const char* typed;
        UINT shown;
    } refused[] = {{"9999", 10449}, {"10001", 10449}, {"", 10449}};
    // The same dialog takes these inputs one after another, because a refusal leaves it open. A
    // uid of 9999, the own uid and an empty field share one text.
    for (auto& r : refused) {
        ::SetDlgItemTextA(dlg->m_hWnd, IDC_IG_UID, r.typed);
        dlg->SendMessage(WM_COMMAND, IDOK, 0);
        EXPECT_EQ(S(r.shown), Text(dlg->m_hWnd, IDC_CD_STATUS)) << r.typed;
    }
    ::SetDlgItemTextA(dlg->m_hWnd, IDC_IG_UID, "40202");
    dlg->SendMessage(WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(PumpMessagesUntil([&] { return manager.FindDialog(IDD_IGNORE) == NULL; }, 20000))
        << Text(dlg->m_hWnd, IDC_CD_STATUS);
    EXPECT_TRUE(server.WaitEvent("filter 10001 uid 40202 flags 0 block 1", 5000));
    // IsBlocked returns 0 when the query worked and puts the answer in the second argument, so
    // both are checked.
    BYTE blocked = 0;
    ASSERT_EQ(0, SDBIgnoreList().IsBlocked(B, blocked));
    EXPECT_TRUE(blocked);
    // The row appears in the list that was already open, without reopening it.
    ASSERT_EQ(1, ignore->RowCount());
    EXPECT_EQ(B, ignore->RowUid(0));
    EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(list->m_hWnd, IDC_IL_UNBLOCK)));
    // Typed again: already blocked, nothing sent.
    dlg = manager.ShowFilterDialog(FALSE, 0);
    ::SetDlgItemTextA(dlg->m_hWnd, IDC_IG_UID, "40202");
    dlg->SendMessage(WM_COMMAND, IDOK, 0);
    EXPECT_EQ(S(10450), Text(dlg->m_hWnd, IDC_CD_STATUS));
    dlg->DestroyWindow();
    // Unblocked from its row: the last row goes and Unblock is disabled.
    dlg = manager.ShowFilterDialog(FALSE, B);
    // This text is the window's title, not a control's, so Text cannot fetch it. The dialog opened
    // for a uid that is already blocked offers to unblock him.
    EXPECT_EQ(S(10371), [&] { char t[128] = ""; ::GetWindowTextA(dlg->m_hWnd, t, sizeof t); return std::string(t); }());
    dlg->SendMessage(WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(PumpMessagesUntil([&] { return manager.FindDialog(IDD_IGNORE) == NULL; }, 20000));
    EXPECT_TRUE(server.WaitEvent("filter 10001 uid 40202 flags 0 block 0", 5000));
    ASSERT_EQ(0, SDBIgnoreList().IsBlocked(B, blocked));
    EXPECT_FALSE(blocked);
    // The open list drops the row too, and with no row left there is nothing for the button to act
    // on.
    EXPECT_EQ(0, ignore->RowCount());
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(list->m_hWnd, IDC_IL_UNBLOCK)));
}

TEST_F(ContactDialogsNet, TheOutsidersFilterTurnsTheButtonAndShowsNoRow) {
    CIgnoreListDlg* list = static_cast<CIgnoreListDlg*>(manager.ShowIgnoreList());
    ASSERT_NE(nullptr, list);
    EXPECT_FALSE(list->FilterOn());
    EXPECT_EQ(S(10368), Text(list->m_hWnd, IDC_IL_FILTER));
    // TRUE opens the outsiders' filter, a dialog with its own template, IDD_IGNORE_FILTER. It
    // names no user, and the request goes out with uid 0.
    CDialog* dlg = manager.ShowFilterDialog(TRUE, 0);
    dlg->SendMessage(WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(PumpMessagesUntil([&] { return manager.FindDialog(IDD_IGNORE_FILTER) == NULL; }, 20000));
    EXPECT_TRUE(server.WaitEvent("filter 10001 uid 0 flags 6 block 1", 5000));
    EXPECT_TRUE(list->FilterOn());
    // The button's text follows the state: string 10368 while the filter is off, 10369 once it is
    // on.
    EXPECT_EQ(S(10369), Text(list->m_hWnd, IDC_IL_FILTER));
    EXPECT_EQ(0, list->RowCount()) << "the entry of uid 0 is no row";
}

// The own record goes to the server whole and is what others are told.
TEST_F(ContactDialogsNet, TheOwnRecordReplacesTheServersCopy) {
    UserInfo own(A);
    own.m_strNick = "Alya";
    own.m_strFirst = "Alexandra";
    own.m_strEMail = "alya@example.org";
    // A plain window in place of a dialog: requests post their completion message to it, with the
    // result code in wParam.
    MessageLog owner;
    SUpdateOwnInfoRequest update(1, owner.Wnd(), own);
    update.Start();
    PostedMessage m;
    ASSERT_TRUE(owner.Wait(WM_TRANSACTION_DONE(REQ_UPDATE_OWN_INFO), 20000, &m));
    EXPECT_EQ((WPARAM)TX_OK, m.wp);
    EXPECT_TRUE(server.WaitEvent("own-info 10001", 5000));
    // The record is fetched again with a second request, so the comparison below is with the
    // server's copy and not with the object that was sent.
    SUserDetailsRequest details(1, owner.Wnd(), A);
    details.Start();
    ASSERT_TRUE(owner.Wait(WM_TRANSACTION_DONE(REQ_USER_DETAILS), 20000, &m));
    ASSERT_EQ((WPARAM)TX_OK, m.wp);
    EXPECT_EQ("Alya", std::string((LPCSTR)details.m_Info.m_strNick));
    EXPECT_EQ("Alexandra", std::string((LPCSTR)details.m_Info.m_strFirst));
    EXPECT_EQ("alya@example.org", std::string((LPCSTR)details.m_Info.m_strEMail));
}

namespace {

// The program's boxes, recorded.
class RecordingOpener : public IWindowOpener {
public:
    int ShowMessageBox(LPCSTR text, LPCSTR, UINT, HWND) override {
        texts.push_back(text);
        return IDOK;
    }
    int ExportKeyFile(CWnd*) override { return 0; }
    std::vector<std::string> texts;
};

// Answer is a plain function without state of its own, so its reply and its call count live in
// globals. They keep their values between tests, so a test sets what it relies on.
int g_answer = IDYES;
int g_asked = 0;
int Answer(HWND, LPCSTR, LPCSTR, UINT) {
    ++g_asked;
    return g_answer;
}

// ASSERT_EQ returns from this helper only, so a failed store is reported but the calling test runs
// on. The macro also requires the void return type.
void StoreInBook(DWORD uid, LPCSTR nick, LPCSTR first) {
    ContactListItem item;
    item.m_dwUID = uid;
    item.m_strGroup = "x";
    UserInfo info(uid);
    info.m_strNick = nick;
    info.m_strFirst = first;
    ASSERT_EQ(0, SDBAddressBook().Add(item, info)) << uid;
}

// Gives the uids in displayed order, so one comparison covers both the content and the sorting.
std::vector<DWORD> Rows(CAddressBookDlg* book) {
    std::vector<DWORD> out;
    for (int i = 0; i < book->RowCount(); ++i) out.push_back(book->RowUid(i));
    return out;
}

}  // namespace

TEST_F(ContactDialogsNet, TheAddressBookSortsAndTakesChangeNotes) {
    // The first names run against the uids: a, b, c belong to 40320, 40310, 40302. Column 0 sorts
    // by uid and column 2 by first name.
    StoreInBook(40310, "Вера", "b");
    StoreInBook(40302, "Анна", "c");
    StoreInBook(40320, "Борис", "a");
    CAddressBookDlg* book = static_cast<CAddressBookDlg*>(manager.ShowAddressBook());
    ASSERT_NE(nullptr, book);
    ASSERT_EQ(3, book->RowCount());
    EXPECT_EQ(book, manager.ShowAddressBook()) << "one at a time";
    // Column 0 starts descending: its first click sorts ascending, the next one turns it.
    book->Sort(0);
    EXPECT_EQ((std::vector<DWORD>{40302, 40310, 40320}), Rows(book));
    book->Sort(0);
    EXPECT_EQ((std::vector<DWORD>{40320, 40310, 40302}), Rows(book));
    book->Sort(2);  // first name, ascending
    EXPECT_EQ((std::vector<DWORD>{40320, 40310, 40302}), Rows(book));
    // A note for a uid listed already changes nothing; a new one is sorted in.
    UserInfo again(40310);
    // With wParam 1 the note carries a UserInfo pointer, with 0 it carries the uid itself. The
    // pointer is to a local object, so the note has to be sent and not posted.
    book->SendMessage(contact_dialogs::WM_LIST_CHANGED, 1, (LPARAM)&again);
    EXPECT_EQ(3, book->RowCount());
    UserInfo fresh(40330);
    fresh.m_strNick = "Глеб*|Глеб";
    fresh.m_strFirst = "aa";
    book->SendMessage(contact_dialogs::WM_LIST_CHANGED, 1, (LPARAM)&fresh);
    // "aa" falls between "a" and "b", so 40330 goes second. Sorted by uid it would stand at one
    // end.
    EXPECT_EQ((std::vector<DWORD>{40320, 40330, 40310, 40302}), Rows(book));
    book->SendMessage(contact_dialogs::WM_LIST_CHANGED, 0, 40310);
    EXPECT_EQ((std::vector<DWORD>{40320, 40330, 40302}), Rows(book));
    // Delete asks first; No keeps the user, Yes removes him from the store.
    book->m_pfnAsk = &Answer;
    g_asked = 0;
    g_answer = IDNO;
    // 40302 is in the address book but is no contact, so the deletion needs no server and its
    // effect can be checked right after the call.
    book->DeleteUser(40302);
    EXPECT_EQ(1, g_asked);
    EXPECT_EQ(3, book->RowCount());
    g_answer = IDYES;
    book->DeleteUser(40302);
    EXPECT_EQ(-1, book->FindRow(40302));
    // Starts as TRUE so that a query which never wrote its answer would fail the check.
    BOOL in = TRUE;
    ASSERT_EQ(0, SDBAddressBook().IsIn(40302, in));
    EXPECT_FALSE(in);
}

TEST_F(ContactDialogsNet, AContactDeletedFromTheAddressBookGoesOnTheServerFirst) {
    AddContact(B, "Boris", "Work");
    CAddressBookDlg* book = static_cast<CAddressBookDlg*>(manager.ShowAddressBook());
    ASSERT_NE(nullptr, book);
    // AddContact on the list is enough to put B into the address book, from where he is now
    // deleted.
    ASSERT_GE(book->FindRow(B), 0) << "a contact is in the address book";
    book->m_pfnAsk = &Answer;
    g_answer = IDYES;
    // For a contact this call merely begins the work. The row stays until the delete request has
    // succeeded, so the wait covers both the dialog and the row.
    book->DeleteUser(B);
    // The delete dialog goes on by itself and the row goes when the server agreed.
    ASSERT_TRUE(PumpMessagesUntil([&] { return manager.FindDialog(IDD_DELETE_CONTACT) == NULL && book->FindRow(B) < 0; },
                                  20000));
    EXPECT_FALSE(m_list.IsInContactList(B));
    EXPECT_TRUE(server.WaitEvent("remove 10001: ", 5000));
    BOOL in = TRUE;
    ASSERT_EQ(0, SDBAddressBook().IsIn(B, in));
    EXPECT_FALSE(in);
}

TEST_F(ContactDialogsNet, AddToTheAddressBookAsksTheServerForTheDetails) {
    // Opened before the user is added, so the new entry has to reach a book already on screen.
    CAddressBookDlg* book = static_cast<CAddressBookDlg*>(manager.ShowAddressBook());
    ASSERT_NE(nullptr, book);
    CDialog* dlg = manager.ShowAddToAddressBook(B, "Bo", "Ris", "bori", "b@example.org");
    ASSERT_NE(nullptr, dlg);
    EXPECT_EQ("40202", Text(dlg->m_hWnd, IDC_AB_UID));
    EXPECT_EQ("b@example.org", Text(dlg->m_hWnd, IDC_AB_EMAIL));
    dlg->SendMessage(WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(PumpMessagesUntil([&] { return manager.FindDialog(IDD_ADD_TO_ADDRESS_BOOK) == NULL; }, 20000));
    // Starts as FALSE, the opposite of the deletion tests, so an unwritten answer cannot pass as
    // success.
    BOOL in = FALSE;
    ASSERT_EQ(0, SDBAddressBook().IsIn(B, in));
    EXPECT_TRUE(in);
    EXPECT_GE(book->FindRow(B), 0) << "the open address book shows him";
    EXPECT_FALSE(m_list.IsInContactList(B)) << "the address book is no contact list";
}

TEST_F(ContactDialogsNet, ASenderOutsideTheListIsDeletedWithoutTheServer) {
    int deleted = 0;
    // Queueing the item gives C an entry that FindUser can return, although he is no contact. The
    // counter shows that the item was deleted along with that entry.
    FakeItem* item = new FakeItem(C, 12, &deleted);
    ASSERT_NE(nullptr, m_list.QueueIncomingItem(item, C, "Clara", FALSE));
    RecordingOpener opener;
    // Set after SetUp, yet it takes effect, because the manager asks for the context again when it
    // opens a dialog.
    context.opener = &opener;
    // His unread text comes first: no add-contact dialog for him yet.
    EXPECT_EQ(nullptr, manager.ShowAddContact(C));
    ASSERT_EQ(1u, opener.texts.size());
    EXPECT_EQ("You have unread message(s), answer and try again.", opener.texts[0]);
    // Offline on purpose: the server knows nothing of this entry, so deleting it must work without
    // a request.
    status = STATUS_OFFLINE;
    CDialog* dlg = manager.ShowDeleteUser(C, FALSE, NULL);
    ASSERT_NE(nullptr, dlg);
    // 40203 has five digits, so a width of ten puts five blanks in front of it.
    EXPECT_NE(std::string::npos, Text(dlg->m_hWnd, IDC_CD_STATUS).find("     40203")) << "the uid as %10u";
    dlg->SendMessage(WM_COMMAND, IDOK, 0);
    EXPECT_EQ(nullptr, manager.FindDialog(IDD_DELETE_CONTACT));
    EXPECT_EQ(nullptr, m_list.FindUser(C));
    EXPECT_EQ(1, deleted) << "his waiting item went with him";
    EXPECT_EQ(0, server.CountEvents("remove 10001"));
    FakeItem::ForgetCounters();
}

TEST_F(ContactDialogsNet, RemovingIgnoreRowsMovesTheSelectionAndTheLastDisablesUnblock) {
    // The entries go straight into the store before the list is opened, so these rows come from
    // loading and not from change notes.
    for (DWORD uid : {40401u, 40402u, 40403u}) {
        SIgnoreListItem item(uid);
        item.m_strNick.Format("n%lu", (unsigned long)uid);
        ASSERT_EQ(0, SDBIgnoreList().Add(item));
    }
    // The outsiders' filter is stored as an entry for uid 0. Four entries therefore give three
    // rows and a filter that is on.
    ASSERT_EQ(0, SDBIgnoreList().Add(SIgnoreListItem(0)));
    CIgnoreListDlg* list = static_cast<CIgnoreListDlg*>(manager.ShowIgnoreList());
    ASSERT_NE(nullptr, list);
    ASSERT_EQ(3, list->RowCount()) << "no row for the entry of uid 0";
    EXPECT_TRUE(list->FilterOn());
    HWND lv = ::GetDlgItem(list->m_hWnd, IDC_CD_LIST);
    // Searching from -1 starts at the first row. The result is -1 when nothing is selected.
    auto selected = [&] { return ListView_GetNextItem(lv, -1, LVNI_SELECTED); };
    // Index -1 addresses every row, which clears any selection made on opening. Row 1, the middle
    // one, is then the sole selection.
    ListView_SetItemState(lv, -1, 0, LVIS_SELECTED);
    ListView_SetItemState(lv, 1, LVIS_SELECTED, LVIS_SELECTED);
    list->RemoveRow(40402);
    EXPECT_EQ(2, list->RowCount());
    ASSERT_GE(selected(), 0);
    EXPECT_EQ(40403u, list->RowUid(selected())) << "the row that took its place";
    // 40403 is now the last row, so no row can move up into its place and the selection has to
    // step back.
    list->RemoveRow(40403);
    ASSERT_GE(selected(), 0);
    EXPECT_EQ(40401u, list->RowUid(selected())) << "the previous row, for the last";
    EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(list->m_hWnd, IDC_IL_UNBLOCK)));
    list->RemoveRow(40401);
    EXPECT_EQ(0, list->RowCount());
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(list->m_hWnd, IDC_IL_UNBLOCK)));
}

namespace {

// A reply body as the session hands it to the reader.
struct Reply {
    // The body built so far. The builder methods append to it and return the object, so a reply
    // reads as one chain in wire order.
    std::vector<BYTE> bytes;
    // Lowest byte first: 5000 is 0x1388 and goes out as 88 13 00 00.
    Reply& u32(DWORD v) { for (int i = 0; i < 4; ++i) bytes.push_back(BYTE(v >> (8 * i))); return *this; }
    Reply& u16(WORD v) { bytes.push_back(BYTE(v)); bytes.push_back(BYTE(v >> 8)); return *this; }
    // Filler for a key or a text where the length matters and not the content.
    Reply& raw(size_t n) { bytes.insert(bytes.end(), n, 0x5A); return *this; }
    Reply& record(const UserInfo& info) {
        // The record is written by the program's own Send, so the reply keeps to the format the
        // reader expects. The bytes are copied out before the memory file that owns them goes.
        CMemFile f(256);
        SStream s(&f, 0);
        info.Send(s);
        const BYTE* p = f.GetBuffer();
        bytes.insert(bytes.end(), p, p + (size_t)f.GetLength());
        return *this;
    }
    Reply& presence(DWORD uid) {
        DynamicUserInfo r;
        r.m_dwUID = uid;
        r.m_bStatus = STATUS_ONLINE;
        CMemFile f(64);
        SStream s(&f, 0);
        r.Send(s);
        const BYTE* p = f.GetBuffer();
        bytes.insert(bytes.end(), p, p + (size_t)f.GetLength());
        return *this;
    }
};

}  // namespace

TEST(UserLookupReader, HostileRepliesAreRefusedAndLeaveNothing) {
    UserInfo good(B), other(C), longNick(B);
    good.m_strNick = "Boris";
    longNick.m_strNick = CString('x', 5000);
    // A full reply is a key length, the key, a 16-bit result, the user record, another 16-bit
    // result and the presence. A refusal that could be understood returns TRUE with TX_REFUSED. A
    // body that breaks off or holds an oversized nick returns FALSE with TX_UNREACHABLE.
    struct {
        const char* name;
        Reply reply;
        DWORD status;
        BOOL read;
    } cases[] = {
        {"no such user", Reply().u32(0), TX_REFUSED, TRUE},
        {"key above the bound", Reply().u32(5000).raw(5000).u16(0).record(good).u16(0).presence(B), TX_REFUSED, TRUE},
        {"key cut short", Reply().u32(64).raw(10), TX_UNREACHABLE, FALSE},
        {"refused after the key", Reply().u32(8).raw(8).u16(7), TX_REFUSED, TRUE},
        {"another user's record", Reply().u32(8).raw(8).u16(0).record(other).u16(0).presence(C), TX_REFUSED, TRUE},
        {"a nick above the bound", Reply().u32(8).raw(8).u16(0).record(longNick).u16(0).presence(B), TX_UNREACHABLE,
         FALSE},
        {"whole", Reply().u32(8).raw(8).u16(0).record(good).u16(0).presence(B), TX_OK, TRUE},
    };
    for (auto& c : cases) {
        SGetUserInfoRequest r(1, NULL, B);
        // The file is attached to the vector's bytes with a growth of 0, so reading ends exactly
        // where the reply does. The vector keeps ownership.
        CMemFile file(c.reply.bytes.data(), (UINT)c.reply.bytes.size(), 0);
        EXPECT_EQ(c.read, SGetUserInfoRequest::Reader(&file, &r)) << c.name;
        EXPECT_EQ(c.status, r.m_Status) << c.name;
        if (c.status == TX_OK) {
            EXPECT_EQ(8u, r.m_Key.size());
            EXPECT_EQ("Boris", std::string((LPCSTR)r.m_User.m_strNick));
            EXPECT_EQ(STATUS_ONLINE, r.m_Presence.m_bStatus);
        } else {
            // Holds even where the key had already been read, as in "refused after the key": no
            // half-filled result may be left for the caller.
            EXPECT_TRUE(r.m_Key.empty()) << c.name;
            EXPECT_EQ(0u, r.m_User.m_dwUID) << c.name;
        }
    }
}

TEST(FilterReader, TextsOnlyWithFlag8AndBounded) {
    // Without flag 8 the reply is complete after its 16-bit result, so two zero bytes are enough
    // for success.
    SSetFilterRequest plain(1, NULL, B, 0, 1);
    Reply ok;
    ok.u16(0);
    CMemFile f1(ok.bytes.data(), (UINT)ok.bytes.size(), 0);
    EXPECT_TRUE(SSetFilterRequest::Reader(&f1, &plain));
    EXPECT_EQ((DWORD)TX_OK, plain.m_Status);
    SSetFilterRequest withTexts(1, NULL, B, 8, 1);
    Reply big;
    // All 300 bytes announced for the first name are present, so that text is not cut short; its
    // length alone is over the bound of 256.
    big.u16(0).u32(300).raw(300);
    CMemFile f2(big.bytes.data(), (UINT)big.bytes.size(), 0);
    EXPECT_FALSE(SSetFilterRequest::Reader(&f2, &withTexts)) << "a first name above 256 bytes";
    EXPECT_EQ((DWORD)TX_UNREACHABLE, withTexts.m_Status);
}

// ---------------------------------------------------------------- the contact-list file

namespace {
// Takes the boxes of both the contact list and the file dialog, so one count tells whether an
// action showed anything.
std::vector<std::string> g_boxes;
int RecordBox(HWND, LPCSTR text, LPCSTR, UINT) {
    g_boxes.push_back(text);
    return IDOK;
}
}  // namespace

// Tests the file dialog without a server or session. The dialog is modal, so Run blocks inside
// DoModal while a timer callback presses the buttons.
class ContactListFileDialog : public ContactsTest {
protected:
    void SetUp() override {
        ContactsTest::SetUp();
        qtest::ShownBoxes().clear();
        SDB::SetMessageBoxHook(&qtest::RecordingMessageBox);
        m_list.SetMessageBox(&RecordBox);
        LoadQuietly();
        context.contacts = &m_list;
        context.ownUid = A;
        g_boxes.clear();
        char tmp[MAX_PATH];
        ::GetTempPathA(sizeof tmp, tmp);
        // The process id keeps test programs running side by side out of each other's files. Later
        // tests of the same run find the folder already there, which does no harm.
        folder = std::string(tmp) + "vrl_" + std::to_string(::GetCurrentProcessId());
        ::CreateDirectoryA(folder.c_str(), NULL);
    }
    // Runs the modal dialog with the path typed and OK pressed; the result.
    INT_PTR Run(BOOL isExport, const std::string& path, std::string* status) {
        CContactListFileDlg dlg(isExport, context, NULL);
        dlg.m_pfnBox = &RecordBox;
        dlg.m_Path = path.c_str();
        s_status = status;
        // The timer belongs to no window, and the dialog's own modal loop dispatches it. It must
        // be set before DoModal, which does not return until the dialog ends.
        UINT_PTR timer = ::SetTimer(NULL, 0, 50, &PressOk);
        INT_PTR r = dlg.DoModal();
        ::KillTimer(NULL, timer);
        return r;
    }
    static void CALLBACK PressOk(HWND, UINT, UINT_PTR id, DWORD) {
        HWND dlg = ::FindWindowA("#32770", NULL);
        // The dialog may not be up yet, or another one was found. The timer keeps running and
        // tries again at the next tick.
        if (dlg == NULL || ::GetDlgItem(dlg, IDC_LF_PATH) == NULL) return;
        ::KillTimer(NULL, id);
        // Counted before the press, so that a box raised by this press can be told from earlier
        // ones.
        size_t boxes = g_boxes.size();
        ::SendMessageA(dlg, WM_COMMAND, IDOK, 0);
        // A failure leaves the dialog open with a status text or after a box.
        std::string status = Text(dlg, IDC_LF_STATUS);
        // After a success the window is gone and the text reads as empty, so nothing is cancelled
        // below.
        if (s_status) *s_status = status;
        // Cancel ends a dialog that stayed open after a failure. Without it DoModal would not
        // return; with it Run reports IDCANCEL.
        if (!status.empty() || g_boxes.size() != boxes) ::SendMessageA(dlg, WM_COMMAND, IDCANCEL, 0);
    }
    // A timer callback receives no pointer of the caller's, so the place for the status text is
    // passed through this static. NULL means the caller does not want it.
    static std::string* s_status;
    SWindowContext context;
    std::string folder;
};
std::string* ContactListFileDialog::s_status = NULL;

TEST_F(ContactListFileDialog, ExportsToANewFileAndAHarmedFileChangesNothing) {
    EXPECT_FALSE(CContactListFileDlg::FileDialogFlags(TRUE) & OFN_FILEMUSTEXIST) << "an export may name a new file";
    EXPECT_TRUE(CContactListFileDlg::FileDialogFlags(FALSE) & OFN_FILEMUSTEXIST);
    AddContact(B, "Boris", "Work");
    AddContact(C, "Clara", "Family");
    std::string path = folder + "\\new.vrl";
    ::DeleteFileA(path.c_str());
    EXPECT_EQ(IDOK, Run(TRUE, path, NULL));
    ASSERT_TRUE(qtest::FileExists(path));
    std::string whole = qtest::ReadFileBytes(path);
    // Cut in the middle: the import says so and nothing moves.
    ASSERT_EQ(0, m_list.MoveToGroup("Family", B, TRUE));
    std::string cut = folder + "\\cut.vrl";
    // Half of a valid export, so the file begins correctly and the damage shows up only partway
    // through.
    qtest::WriteFileBytes(cut, whole.substr(0, whole.size() / 2));
    std::string status;
    EXPECT_EQ(IDCANCEL, Run(FALSE, cut, &status));
    ASSERT_EQ(1u, g_boxes.size());
    EXPECT_EQ(S(10411), g_boxes[0]);
    // B was moved to Family after the export, so a partly applied import would show as a return to
    // Work.
    EXPECT_EQ("Family", Str(m_list.GetGroupName(B)));
    // The whole file puts B back into his group.
    g_boxes.clear();
    EXPECT_EQ(IDOK, Run(FALSE, path, NULL));
    EXPECT_TRUE(g_boxes.empty());
    EXPECT_EQ("Work", Str(m_list.GetGroupName(B)));
    // A path that does not exist: the status line, no box.
    EXPECT_EQ(IDCANCEL, Run(FALSE, folder + "\\missing.vrl", &status));
    // A missing file is reported in the dialog's own status line, while the damaged file above
    // brought up a box.
    EXPECT_EQ(S(10381), status);
    EXPECT_TRUE(g_boxes.empty());
    // No path at all.
    EXPECT_EQ(IDCANCEL, Run(TRUE, "", &status));
    // An empty path is refused for an export too, with a text of its own.
    EXPECT_EQ(S(10397), status);
}
