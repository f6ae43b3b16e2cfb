// The search dialog and the results window: texts with wildcards refused
// with the message that names the field (nothing sent), the UID rules, no
// criterion, offline, the criteria built for the server; then searches
// against the stand-in that open the results window with the rows in reply
// order, its status line (the count, or "too many" at 254), sorting, New
// Search with the same fields, and the commands that reach other windows
// through their doors.
#include <gtest/gtest.h>

#include "messages/window_messages.h"

#include <afxwin.h>
#include <tessel.h>

#include <string>
#include <vector>

#include "message_pump.h"
#include "quarry_fixture.h"
#include "requests/user_search_request.h"
#include "search/search_results_dlg.h"
#include "search/user_search_dlg.h"
#include "session_fixture.h"
#include "skin_manager.h"
#include "transaction/presence_status.h"
#include "contacts/contact_dialogs_ids.h"
#include "userinfo/user_info_dlg.h"
#include "userinfo/user_page_ids.h"
#include "windows/wnd_manager.h"
#include "wire/search_format.h"

SkinManager theSkinManager;

namespace {

using namespace user_search;

// Expected wording is looked up by string ID, so the checks follow the string table instead of
// repeating its texts. Returning std::string copies the characters before the temporary from
// GetStrByID goes away.
std::string Str(int id) { return (LPCSTR)GetStrByID(id, NULL); }
std::string DlgText(CDialog* dlg, int id) {
    CString text;
    dlg->GetDlgItemText(id, text);
    return (LPCSTR)text;
}

// Records message boxes instead of showing them. A real modal box would wait for a click and hang
// the test; here the caller gets IDOK at once, as if the user had confirmed.
class Opener : public CNullWindowOpener {
public:
    int ShowMessageBox(LPCSTR text, LPCSTR caption, UINT type, HWND) override {
        // A null text or caption is stored as an empty string, because building std::string from a
        // null pointer is undefined.
        boxes.push_back({text ? text : "", caption ? caption : "", type});
        return IDOK;
    }
    struct Box {
        std::string text, caption;
        UINT type;
    };
    std::vector<Box> boxes;
};

// Points the requests' static session at the test's client for one scope. The destructor sets NULL
// rather than the earlier value, so scopes must not be nested. Declare it after the Client that
// owns the session: locals are destroyed in reverse order, so the pointer is cleared before the
// session goes.
struct SessionScope {
    explicit SessionScope(SServerSession* s) { SServerRequest::s_pSession = s; }
    ~SessionScope() { SServerRequest::s_pSession = NULL; }
};

// Each test gets its own window manager, online status and box recorder. The tests open windows
// through the manager, or hand it to the window's context, so TearDown can close what a failed
// assertion left open.
class SearchWindowsTest : public QuarryTest {
protected:
    void SetUp() override {
        QuarryTest::SetUp();
        StartLayers();
        m_windows.CreateManagerWindow();
        // The manager calls this for a context, which is built anew from the fixture's members. It
        // carries the address of m_status, so a later change to that member reaches whoever reads
        // through the pointer. The lambda captures this and must not outlive the fixture.
        m_windows.m_WindowContext = [this] {
            SWindowContext c;
            c.status = &m_status;
            c.ownUid = kOwn;
            c.opener = &m_opener;
            return c;
        };
    }
    // Windows go first, then the thread is drained, and the base fixture is torn down last, so
    // windows close while what the base set up still exists.
    void TearDown() override {
        m_windows.DestroyAll();
        DrainThread();
        QuarryTest::TearDown();
    }
    // Opens the dialog, or returns the one already open. The cast gives NULL if nothing was opened
    // or the window is of another class, hence the assertion after each first use.
    CUserSearchDlg* Search() { return dynamic_cast<CUserSearchDlg*>(m_windows.ShowUserSearch(NULL)); }
    // Looks the window up without creating it, so it can be polled while waiting for a reply and
    // can also prove that no results window appeared.
    CSearchResultsDlg* Results() {
        return dynamic_cast<CSearchResultsDlg*>(m_windows.FindDialog(IDD_SEARCH_RESULTS));
    }
    static void Set(CDialog* d, UINT id, const char* text) { d->SetDlgItemText(id, text); }

    static constexpr DWORD kOwn = 40001;
    CWndManager m_windows;
    // Handed out by address in the window context; a test goes offline by assigning to it.
    BYTE m_status = STATUS_ONLINE;
    Opener m_opener;
};

TEST_F(SearchWindowsTest, WildcardMisuseIsRefusedWithTheFieldsNameAndNothingIsSent) {
    CUserSearchDlg* dlg = Search();
    ASSERT_TRUE(dlg != NULL);
    struct Case {
        UINT field;
        const char* text;
        // String ID of the field's name, which the refusal must quote.
        int label;
    } const cases[] = {
        {IDC_SEARCH_NICK, "*", 434},      {IDC_SEARCH_FIRST, "?", 373},   {IDC_SEARCH_LAST, "a**b", 374},
        {IDC_SEARCH_EMAIL, "a?*b", 131},  {IDC_SEARCH_COMPANY, "a*?b", 435}, {IDC_SEARCH_CITY, " *? ", 437},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Emptied for each case, so the count of one below proves that this very search raised
        // exactly one box.
        m_opener.boxes.clear();
        Set(dlg, c.field, c.text);
        EXPECT_FALSE(dlg->Search());
        ASSERT_EQ(1u, m_opener.boxes.size());
        // The message is the 10059 text, the field's name in quotes, a full stop with a blank
        // line, then the 10042 text.
        EXPECT_EQ(Str(10059) + " \"" + Str(c.label) + "\".\n\n" + Str(10042), m_opener.boxes[0].text);
        EXPECT_EQ(Str(409), m_opener.boxes[0].caption);
        EXPECT_EQ((UINT)(MB_OK | MB_ICONERROR), m_opener.boxes[0].type);
        // A refusal leaves no half-built criteria and starts no request.
        EXPECT_EQ(0, (int)dlg->Criteria().GetSize());
        EXPECT_TRUE(dlg->Request() == NULL);
        // Cleared so the next case is refused for its own field and not for this one.
        Set(dlg, c.field, "");
    }
}

TEST_F(SearchWindowsTest, UidRulesNoCriterionAndOffline) {
    CUserSearchDlg* dlg = Search();
    ASSERT_TRUE(dlg != NULL);
    // One below the lowest accepted number: 9999 is refused here, while 10000 is searched in the
    // criteria test.
    Set(dlg, IDC_SEARCH_UID, "9999");
    EXPECT_FALSE(dlg->Search());
    EXPECT_EQ(Str(433), std::string(dlg->StatusText()));
    // Equal to kOwn, so the number is in range and the refusal comes from the comparison with the
    // user's own UID.
    Set(dlg, IDC_SEARCH_UID, "40001");
    EXPECT_FALSE(dlg->Search());
    EXPECT_EQ("40001 is your own UID. ", std::string(dlg->StatusText()));
    // With the UID emptied no field holds anything, which gives the "no criterion" message.
    Set(dlg, IDC_SEARCH_UID, "");
    EXPECT_FALSE(dlg->Search());
    EXPECT_EQ(Str(436), std::string(dlg->StatusText()));
    m_status = STATUS_OFFLINE;
    // The status the dialog reads is the program's, not a copy.
    CUserSearchDlg* again = Search();
    EXPECT_EQ(dlg, again);
    // The dialog is closed and opened again while offline, so a freshly created one is checked
    // too. The valid nick leaves the status as the one reason to refuse.
    dlg->DestroyWindow();
    dlg = Search();
    ASSERT_TRUE(dlg != NULL);
    Set(dlg, IDC_SEARCH_NICK, "ivan");
    EXPECT_FALSE(dlg->Search());
    EXPECT_EQ(Str(336), std::string(dlg->StatusText()));
    EXPECT_TRUE(dlg->Request() == NULL);
}

TEST_F(SearchWindowsTest, CriteriaAreBuiltInTheTypeTablesOrderAndAFailureLeavesThemForAnotherTry) {
    // No session: the request fails at once, which leaves the criteria to look at.
    CUserSearchDlg* dlg = Search();
    ASSERT_TRUE(dlg != NULL);
    struct Case {
        const char* what;
        std::vector<std::pair<UINT, const char*>> fields;
        bool online;
        // Expected type and value pairs, in order. Texts are upper-cased, "*" becomes "%" and "?"
        // becomes "_", so "a*b?" gives "A%B_". Characters that are special in a LIKE pattern are
        // bracketed to match literally: "50%_off" gives "50[%][_]OFF".
        std::vector<std::pair<DWORD, std::string>> criteria;
    } const cases[] = {
        {"online only", {}, true, {{TYPE_ONLINE, ""}}},
        {"10000 is searched", {{IDC_SEARCH_UID, "10000"}}, false, {{TYPE_UID, "10000"}}},
        {"wildcards", {{IDC_SEARCH_NICK, "a*b?"}}, false, {{TYPE_NICK, "A%B_"}}},
        {"escapes", {{IDC_SEARCH_CITY, "50%_off"}, {IDC_SEARCH_FIRST, "[x]"}}, false,
         {{TYPE_FIRST, "[[]X[]]"}, {TYPE_CITY, "50[%][_]OFF"}}},
        {"all texts in order", {{IDC_SEARCH_EMAIL, "e"}, {IDC_SEARCH_NICK, "n"}, {IDC_SEARCH_LAST, "l"},
                                {IDC_SEARCH_COMPANY, "c"}, {IDC_SEARCH_UID, "40002"}}, true,
         {{TYPE_UID, "40002"}, {TYPE_NICK, "N"}, {TYPE_LAST, "L"}, {TYPE_EMAIL, "E"}, {TYPE_COMPANY, "C"},
          {TYPE_ONLINE, ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One dialog serves all the cases, so every text field is blanked first; a leftover would
        // add a criterion to the next case.
        for (UINT id : {IDC_SEARCH_UID, IDC_SEARCH_NICK, IDC_SEARCH_FIRST, IDC_SEARCH_LAST, IDC_SEARCH_EMAIL,
                        IDC_SEARCH_COMPANY, IDC_SEARCH_CITY})
            Set(dlg, id, "");
        for (auto& f : c.fields) Set(dlg, f.first, f.second);
        // Set both ways for the same reason: a check mark left from an earlier case would add
        // TYPE_ONLINE.
        dlg->CheckDlgButton(IDC_SEARCH_ONLINE, c.online ? BST_CHECKED : BST_UNCHECKED);
        // TRUE means the request was started, not that it succeeded. The failure arrives later
        // through the message loop, so the test must pump until Request() is NULL.
        EXPECT_TRUE(dlg->Search());
        ASSERT_TRUE(PumpMessagesUntil([&] { return dlg->Request() == NULL; }, 10000));
        EXPECT_EQ(Str(341), std::string(dlg->StatusText()));
        // The search button works again after the failure, so the user can retry.
        EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(dlg->m_hWnd, IDOK)));
        std::vector<std::pair<DWORD, std::string>> got;
        for (INT_PTR i = 0; i < dlg->Criteria().GetSize(); ++i) {
            const SearchInfo* s = static_cast<const SearchInfo*>(dlg->Criteria()[i]);
            got.push_back({s->m_dwType, std::string(s->m_strValue)});
            EXPECT_EQ(0, s->m_bFlag);
        }
        // Compares order as well as content. The last case fills e-mail before nick and UID last,
        // yet expects UID, nick, last name, e-mail, company, online.
        EXPECT_EQ(c.criteria, got);
    }
}

TEST_F(SearchWindowsTest, ResultsOfTheStandInNewSearchSortingAndTheDoors) {
    StandIn server;
    DWORD hServer = server.ServerKey();
    // Four users, of whom three match the later pattern "user4000*": 40001, 40002 and 40003. The
    // nick of 40013 starts with "user4001", so it must stay out.
    std::vector<DWORD> keys = server.AddUsers({{kOwn, {40002}}, {40002, {kOwn}}, {40003, {}}, {40013, {}}});
    for (DWORD k : keys) ASSERT_NE(0u, k);
    ASSERT_TRUE(hServer && server.Start());
    // The peer is logged in so that 40002 shows as online in the results while 40003, which has no
    // client, does not.
    Client own(server, kOwn, keys[0], hServer), peer(server, 40002, keys[1], hServer);
    ASSERT_TRUE(own.Online());
    ASSERT_TRUE(peer.Online());
    SessionScope scope(&own.m_Session);

    CUserSearchDlg* dlg = Search();
    ASSERT_TRUE(dlg != NULL);
    // The handle is kept because the dialog closes after a successful search; from then on the
    // test asks about the handle and leaves dlg alone.
    HWND searchWnd = dlg->m_hWnd;
    Set(dlg, IDC_SEARCH_NICK, "user4000*");
    EXPECT_TRUE(dlg->Search());
    EXPECT_EQ(Str(438), std::string(dlg->StatusText()));
    // Input is locked while the request runs.
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(searchWnd, IDC_SEARCH_NICK)));
    ASSERT_TRUE(PumpMessagesUntil([&] { return Results() != NULL; }, 15000));
    // The results window may appear before the search dialog is gone, so this is a second wait.
    // Its outcome is checked by the next line.
    PumpMessagesUntil([&] { return !::IsWindow(searchWnd); }, 5000);
    EXPECT_FALSE(::IsWindow(searchWnd)) << "the search dialog closes";
    CSearchResultsDlg* res = Results();
    ASSERT_EQ(3, res->RowCount());
    EXPECT_EQ("3 Items found.", std::string(res->StatusText()));
    EXPECT_EQ("40001", std::string(res->CellText(0, 0)));
    EXPECT_EQ("user40002", std::string(res->CellText(1, 3)));
    EXPECT_EQ(Str(10326), std::string(res->CellText(1, 5)));
    EXPECT_EQ(Str(10327), std::string(res->CellText(2, 5)));
    EXPECT_EQ(0, res->SelectedRow());
    // Column 0 sorts by number; the same column again the other way.
    res->SortBy(0);
    EXPECT_EQ("40001", std::string(res->CellText(0, 0)));
    EXPECT_FALSE(res->SortDescending());
    // A second call on the same column flips the direction, which brings the highest UID to the
    // top.
    res->SortBy(0);
    EXPECT_TRUE(res->SortDescending());
    EXPECT_EQ("40003", std::string(res->CellText(0, 0)));
    // Another column starts ascending again, although column 0 was left descending.
    res->SortBy(3);
    EXPECT_FALSE(res->SortDescending());
    EXPECT_EQ("user40001", std::string(res->CellText(0, 3)));

    // The doors: add, address book (empty columns as N/A), block from the drop-down's item.
    res->SelectRow(1);
    // After the ascending sort by nick, row 1 is user40002, and the commands below act on that
    // selected row.
    res->RunCommand(IDC_RESULTS_ADD_CONTACT);
    CDialog* add = m_windows.FindDialog(IDD_ADD_CONTACT);
    ASSERT_TRUE(add != NULL);
    EXPECT_EQ("40002", DlgText(add, IDC_AC_UID));
    add->DestroyWindow();
    res->RunCommand(IDC_RESULTS_ADD_BOOK);
    // This window is looked up by its kind together with the UID it was opened for.
    CDialog* book = m_windows.FindDialog(IDD_ADD_TO_ADDRESS_BOOK, 40002);
    ASSERT_TRUE(book != NULL);
    EXPECT_EQ("N/A", DlgText(book, IDC_AB_FIRST));
    EXPECT_EQ("user40002", DlgText(book, IDC_AB_NICK));
    book->DestroyWindow();
    // The caller owns the returned menu and destroys it after reading it.
    HMENU menu = res->BuildContactsMenu();
    ASSERT_TRUE(menu != NULL);
    EXPECT_EQ(3, ::GetMenuItemCount(menu));
    EXPECT_EQ((UINT)IDC_RESULTS_BLOCK, ::GetMenuItemID(menu, 2));
    char text[64] = {0};
    ::GetMenuStringA(menu, 2, text, sizeof text, MF_BYPOSITION);
    EXPECT_EQ("Block", std::string(text));
    // The button's add items carry their menu's own words and lead to the add commands.
    char toList[128] = {0}, toBook[128] = {0};
    ::GetMenuStringA(menu, 0, toList, sizeof toList, MF_BYPOSITION);
    ::GetMenuStringA(menu, 1, toBook, sizeof toBook, MF_BYPOSITION);
    EXPECT_EQ((UINT)IDC_RESULTS_ADD_CONTACT, ::GetMenuItemID(menu, 0));
    EXPECT_EQ((UINT)IDC_RESULTS_ADD_BOOK, ::GetMenuItemID(menu, 1));
    EXPECT_EQ("\xC2 \xCA\xEE\xED\xF2\xE0\xEA\xF2-\xCB\xE8\xF1\xF2", std::string(toList));
    EXPECT_EQ("\xC2 \xC0\xE4\xF0\xE5\xF1\xED\xF3\xFE \xCA\xED\xE8\xE3\xF3", std::string(toBook));
    ::DestroyMenu(menu);
    // Sent as the message a menu choice produces, so the window's command routing is tested and
    // not just RunCommand.
    res->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_RESULTS_BLOCK, 0), 0);
    CDialog* block = m_windows.FindDialog(IDD_IGNORE);
    ASSERT_TRUE(block != NULL) << "the block dialog";
    block->DestroyWindow();
    menu = res->BuildContextMenu();
    ASSERT_TRUE(menu != NULL);
    EXPECT_EQ(5, ::GetMenuItemCount(menu));
    ::DestroyMenu(menu);

    // New Search: a search dialog with the same fields, this window gone.
    HWND resultsWnd = res->m_hWnd;
    res->RunCommand(IDC_RESULTS_NEW_SEARCH);
    EXPECT_FALSE(::IsWindow(resultsWnd));
    CUserSearchDlg* next = dynamic_cast<CUserSearchDlg*>(m_windows.FindDialog(IDD_USER_SEARCH));
    ASSERT_TRUE(next != NULL);
    CString typed;
    next->GetDlgItemText(IDC_SEARCH_NICK, typed);
    EXPECT_EQ("user4000*", std::string(typed));
    // Nothing found: the dialog stays with its message.
    Set(next, IDC_SEARCH_NICK, "nobody*");
    EXPECT_TRUE(next->Search());
    ASSERT_TRUE(PumpMessagesUntil([&] { return next->Request() == NULL; }, 15000));
    EXPECT_EQ(Str(680), std::string(next->StatusText()));
    EXPECT_TRUE(Results() == NULL);
    // The server's record of the first search: one criterion, and the same three users the window
    // listed.
    EXPECT_TRUE(server.WaitEvent("search 40001: 1 criteria, 3 found", 5000));
}

TEST_F(SearchWindowsTest, AnotherUsersDetailsComeFromTheServerAndEnableAdd) {
    StandIn server;
    DWORD hServer = server.ServerKey();
    std::vector<DWORD> keys = server.AddUsers({{kOwn, {}}, {40003, {}}});
    for (DWORD k : keys) ASSERT_NE(0u, k);
    ASSERT_TRUE(hServer && server.Start());
    Client own(server, kOwn, keys[0], hServer);
    ASSERT_TRUE(own.Online());
    SessionScope scope(&own.m_Session);
    CUserInfoDlg* dlg = dynamic_cast<CUserInfoDlg*>(m_windows.ShowUserInfo(40003, CUserInfoDlg::TAB_HOME));
    ASSERT_TRUE(dlg != NULL);
    EXPECT_EQ(CUserInfoDlg::MODE_OTHER, dlg->Mode());
    EXPECT_EQ(Str(CUserInfoDlg::IDS_WAITING), std::string(dlg->StatusText()));
    // Add and OK stay disabled until the reply arrives; an immediate pump-free check catches that
    // state.
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(dlg->m_hWnd, IDC_INFO_ADD)));
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(dlg->m_hWnd, IDOK)));
    ASSERT_TRUE(PumpMessagesUntil([&] { return dlg->Request() == NULL; }, 15000));
    EXPECT_EQ("", std::string(dlg->StatusText()));
    EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(dlg->m_hWnd, IDC_INFO_ADD)));
    EXPECT_EQ(CUserInfoDlg::TAB_HOME, dlg->ShownTab());
    CString nick, uid;
    dlg->m_General.GetDlgItemText(IDC_USER_NICK, nick);
    dlg->m_General.GetDlgItemText(IDC_USER_UID, uid);
    EXPECT_EQ("user40003", std::string(nick));
    EXPECT_EQ("40003", std::string(uid));
    // Add goes through the window manager's door; a second open activates this window.
    dlg->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_INFO_ADD, BN_CLICKED), (LPARAM)::GetDlgItem(dlg->m_hWnd, IDC_INFO_ADD));
    CDialog* add = m_windows.FindDialog(IDD_ADD_CONTACT);
    ASSERT_TRUE(add != NULL);
    EXPECT_EQ("40003", DlgText(add, IDC_AC_UID));
    add->DestroyWindow();
    // The same pointer comes back, now on the tab asked for: 0 is the general tab. The count of
    // one below confirms that no second window was made.
    EXPECT_EQ(dlg, m_windows.ShowUserInfo(40003, 0));
    EXPECT_EQ(CUserInfoDlg::TAB_GENERAL, dlg->ShownTab());
    EXPECT_EQ(1, m_windows.Count());
    // An unknown user: the server refuses, the window says it cannot connect and stays.
    CUserInfoDlg* unknown = dynamic_cast<CUserInfoDlg*>(m_windows.ShowUserInfo(49999, 0));
    ASSERT_TRUE(unknown != NULL);
    ASSERT_TRUE(PumpMessagesUntil([&] { return unknown->Request() == NULL; }, 15000));
    EXPECT_EQ(Str(CUserInfoDlg::IDS_CANNOT_CONNECT), std::string(unknown->StatusText()));
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(unknown->m_hWnd, IDC_INFO_ADD)));
    // OK is enabled again once the request ends, even in failure, while Add stays disabled because
    // no details came.
    EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(unknown->m_hWnd, IDOK)));
    EXPECT_TRUE(server.WaitEvent("details 40001 asked 40003", 5000));
}

TEST_F(SearchWindowsTest, TheOwnDetailsGoToTheServerThroughTheProgramsOwnRequest) {
    StandIn server;
    DWORD hServer = server.ServerKey();
    std::vector<DWORD> keys = server.AddUsers({{kOwn, {}}});
    ASSERT_NE(0u, keys[0]);
    ASSERT_TRUE(hServer && server.Start());
    Client own(server, kOwn, keys[0], hServer);
    ASSERT_TRUE(own.Online());
    SessionScope scope(&own.m_Session);
    // The program's account is the session's user, as at a real start.
    ASSERT_EQ(0, SDBSelfInfo().RegisterUser(kOwn));
    // No door of the test's: the window manager's own request goes out.
    ASSERT_FALSE(m_windows.m_MakeOwnInfoUpdate);
    // Asking for the user's own UID gives the editable window in MODE_OWN, where another UID gave
    // MODE_OTHER.
    CUserDetailsDlg* dlg = dynamic_cast<CUserDetailsDlg*>(m_windows.ShowUserInfo(kOwn, CUserInfoDlg::TAB_GENERAL));
    ASSERT_TRUE(dlg != NULL);
    ASSERT_EQ(CUserInfoDlg::MODE_OWN, dlg->Mode());
    dlg->m_General.SetDlgItemText(IDC_USER_FIRST, "Boris");
    // The update is only started here; its result shows in the status text after pumping.
    ASSERT_TRUE(dlg->Update());
    ASSERT_TRUE(PumpMessagesUntil([&] { return dlg->Request() == NULL; }, 15000));
    EXPECT_EQ(Str(CUserInfoDlg::IDS_UPDATED), std::string(dlg->StatusText())) << server.Events();
    EXPECT_TRUE(server.WaitEvent("own-info 40001", 5000));
    // Read back from the local store, to prove that an accepted update is saved there as well as
    // sent.
    UserInfo self(kOwn);
    ASSERT_EQ(0, SDBSelfInfo().GetSelfInfo(self));
    EXPECT_EQ("Boris", std::string(self.m_strFirst));
    // Closed here because the client and the session pointer are locals: they are gone by the time
    // TearDown would close the window.
    dlg->DestroyWindow();
}

TEST_F(SearchWindowsTest, ExactlyTheCappedNumberOfResultsAsksForMoreDetails) {
    // Both sides of the limit: 253 rows report their number, while 254 gives the "too many" text
    // although all 254 rows are still listed.
    for (int n : {253, 254}) {
        SCOPED_TRACE(n);
        CPtrArray criteria, results;
        SearchInfo* si = new SearchInfo;
        si->m_dwType = TYPE_NICK;
        si->m_strValue = "%";
        criteria.Add(si);
        for (int i = 0; i < n; ++i) {
            SearchResult* r = new SearchResult;
            r->m_dwUID = 50000 + i;
            r->m_strNick.Format("n%d", i);
            results.Add(r);
        }
        SSearchContext c;
        c.context.windows = &m_windows;
        CSearchResultsDlg* dlg = new CSearchResultsDlg(&criteria, &results, c);
        // The constructor takes the criteria over and empties the caller's array, so the test must
        // not delete the SearchInfo it allocated.
        EXPECT_EQ(0, (int)criteria.GetSize());
        ASSERT_TRUE(dlg->CreateWindowed());
        EXPECT_EQ(n, dlg->RowCount());
        EXPECT_EQ(n == 254 ? Str(10054) : std::to_string(n) + " Items found.", std::string(dlg->StatusText()));
        dlg->DestroyWindow();
        DrainThread();
    }
}

}  // namespace
