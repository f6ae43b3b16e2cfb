// The main window's menus and commands in process: the context menus of a
// group, a contact and a sender outside the list with their run-time items
// and enabling rules (read back as the window hands them to the tracker),
// where the button menus open, and what the items do.
#include <gtest/gtest.h>

#include <afxwin.h>
#include <afxcmn.h>

#include <memory>
#include <string>
#include <vector>

#include <tessel.h>
#include <quarry_paths.h>
#include <quarry_stores.h>

#include "contacts_fixture.h"
#include "main/main_dialog.h"
#include "main/main_menu_ids.h"
#include "message_pump.h"
#include "skin_manager.h"
#include "skin_menu.h"
#include "timer/timer_service.h"
#include "windows/wnd_manager.h"
#include "requests/text_message_request.h"
#include "manager/transaction_manager.h"

// Defined outside the unnamed namespace, so it has external linkage and code in other translation
// units that declares it links to this object.
SkinManager theSkinManager;

namespace {


// A text of the ANSI code page (the menus', Tessel's) as UTF-8, the source's.
std::string U(const char* ansi) {
    // Goes through UTF-16, as Windows has no direct conversion. The length -1 takes the terminator
    // along, and both limits stay one short of the zeroed buffers, so the last element remains
    // zero.
    wchar_t wide[512] = {0};
    ::MultiByteToWideChar(CP_ACP, 0, ansi, -1, wide, 511);
    char utf8[1024] = {0};
    ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8, 1023, NULL, NULL);
    return utf8;
}

// One item as "id text" with " g" (grayed), " d" (disabled only), " i"
// (an icon); a popup as "> text" followed by its items indented; "-" a separator.
void ReadMenu(HMENU menu, std::vector<std::string>& out, const std::string& indent = "") {
    int n = ::GetMenuItemCount(menu);
    for (int i = 0; i < n; ++i) {
        char text[256] = {0};
        // Built anew for each item: GetMenuItemInfo overwrites cch with the length it found, and a
        // short item would otherwise limit the text of the next one.
        MENUITEMINFOA mii = {sizeof(mii)};
        mii.fMask = MIIM_ID | MIIM_FTYPE | MIIM_SUBMENU | MIIM_STRING | MIIM_DATA;
        mii.dwTypeData = text;
        mii.cch = sizeof text - 1;
        ::GetMenuItemInfoA(menu, i, TRUE, &mii);
        // A separator has no text, state or icon to report, so its row ends here.
        if (mii.fType & MFT_SEPARATOR) {
            out.push_back(indent + "-");
            continue;
        }
        // For a popup the high byte of this value holds its number of items; the gray and disabled
        // flags are in the low byte, so the bit tests below hold for both kinds.
        UINT state = ::GetMenuState(menu, i, MF_BYPOSITION);
        std::string row = indent;
        if (mii.hSubMenu) row += "> ";
        else row += std::to_string(mii.wID) + " ";
        row += U(text);
        // Gray is tested first, so a row carries one mark at most, and " d" means disabled without
        // being gray.
        if (state & MF_GRAYED) row += " g";
        else if (state & MF_DISABLED) row += " d";
        ICONINFO info;
        // The item data is taken as an icon handle; if GetIconInfo refuses it, the row gets no
        // icon mark. On success the call has made two bitmaps, which belong to the caller and are
        // deleted here.
        if (mii.dwItemData && ::GetIconInfo((HICON)mii.dwItemData, &info)) {
            row += " i";
            if (info.hbmColor) ::DeleteObject(info.hbmColor);
            if (info.hbmMask) ::DeleteObject(info.hbmMask);
            ::DestroyIcon((HICON)mii.dwItemData);  // the tracker would have
        }
        out.push_back(row);
        // A popup's items follow its own row directly, two spaces deeper: "> X" and then "  32777
        // Y".
        if (mii.hSubMenu) ReadMenu(mii.hSubMenu, out, indent + "  ");
    }
}

// What the last tracked menu looked like and where it was to open. Only count adds up over several
// menus; choose is the one field a test sets beforehand, and zero means that nothing is chosen.
struct Tracked {
    int count = 0;
    std::vector<std::string> items;
    UINT flags = 0;
    CPoint at;
    HWND owner = NULL;
    UINT choose = 0;  // posted to the owner as the chosen item
};
Tracked g_tracked;

// Stands in for the menu tracker and returns at once. It turns the menu into texts during the
// call, so the tests need no menu handle that the window may have destroyed by then.
BOOL RecordTrack(HMENU menu, UINT flags, int x, int y, HWND owner) {
    ++g_tracked.count;
    g_tracked.items.clear();
    ReadMenu(menu, g_tracked.items);
    g_tracked.flags = flags;
    g_tracked.at = CPoint(x, y);
    g_tracked.owner = owner;
    // Posted like the real tracker's choice: the command arrives after the window's handler has
    // returned, so a test has to pump messages before it looks at the effect.
    if (g_tracked.choose) ::PostMessageA(owner, WM_COMMAND, g_tracked.choose, 0);
    return TRUE;
}

std::vector<std::string> g_opened;
INT_PTR RecordOpen(HWND, LPCSTR file) {
    g_opened.push_back(file ? file : "");
    return 42;
}

std::vector<qtest::ShownBox> g_boxes;
// Answers OK without showing anything, as a real box would wait for a user and stop the test.
int RecordBox(HWND, LPCSTR text, LPCSTR caption, UINT type) {
    g_boxes.push_back({text ? text : "", caption ? caption : "", type});
    return IDOK;
}

// Counts the key file exports and keeps the owner's handle, so a test can tell that the command
// reached the opener with the main window as owner.
class RecordingOpener : public IWindowOpener {
public:
    int ShowMessageBox(LPCSTR, LPCSTR, UINT, HWND) override { return IDOK; }
    int ExportKeyFile(CWnd* owner) override {
        ++exports;
        lastOwner = owner ? owner->m_hWnd : NULL;
        return 2;
    }
    int exports = 0;
    HWND lastOwner = NULL;
};

DWORD RegDword(const char* path, const char* name) {
    unsigned long v = 0;
    // 0xDEAD marks a value that could not be read; it is none of the values the tests expect, so a
    // missing value fails the comparison.
    return ReadKey(path, name, v, REGROOT_PRODUCT_CU) ? (DWORD)v : 0xDEAD;
}

// A gives a resource text in the ANSI code page, for comparing with texts from the window or the
// contact list. S gives the same text in UTF-8, for comparing with the rows of ReadMenu; the two
// differ for Cyrillic.
std::string A(UINT id) { return (LPCSTR)GetStrByID(id, NULL); }
std::string S(UINT id) { return U(A(id).c_str()); }

// SetUp installs the recorders but opens no window: a test first stores its contacts, then calls
// Open, then drives the window by messages and reads the globals the recorders filled.
class MainCommandsTest : public ContactsTest {
protected:
    void SetUp() override {
        ContactsTest::SetUp();
        g_tracked = Tracked();
        g_opened.clear();
        g_boxes.clear();
        CMainDlg::s_pfnMessageBox = &RecordBox;
        m_oldTrack = CMainDlg::s_pfnTrackMenu;
        m_oldOpen = CMainDlg::s_pfnShellOpen;
        CMainDlg::s_pfnTrackMenu = &RecordTrack;
        CMainDlg::s_pfnShellOpen = &RecordOpen;
        // Fixed registry values give each test the same start, whatever an earlier test or run has
        // stored.
        WriteKey("", "ALWAYS_AUTO_ONLINE", 0, REGROOT_PRODUCT_CU);
        WriteKey("", "AUTO_ONLINE", 0, REGROOT_PRODUCT_CU);
        WriteKey("", "TB_Visible", 1, REGROOT_PRODUCT_CU);
        WriteKey("Window\\MainWindow", "IsMinimized", 1, REGROOT_PRODUCT_CU);
    }
    void TearDown() override {
        // A test may have destroyed the window itself, so both the object and its handle are
        // checked.
        if (m_dlg && m_dlg->m_hWnd) m_dlg->DestroyWindow();
        m_dlg.reset();
        m_windows.DestroyAll();
        // The recorders are still installed while this pumps, so a late message cannot reach the
        // hooks that are put back below.
        PumpFor(10);
        CMainDlg::s_pfnMessageBox = NULL;
        CMainDlg::s_pfnTrackMenu = m_oldTrack;
        CMainDlg::s_pfnShellOpen = m_oldOpen;
        ContactsTest::TearDown();
    }
    // Opens the window on the fixture's own list, timers, windows and status. Without a manager
    // the window runs with a null one, which the label tests use on purpose.
    void Open(CTransactionManager* manager = NULL) {
        SWindowContext c;
        c.manager = manager;
        c.contacts = &m_list;
        c.timers = &m_timers;
        c.windows = &m_windows;
        // Passed by address: a test that changes m_status after Open changes what the next menu is
        // built from.
        c.status = &m_status;
        c.opener = &m_opener;
        c.ownUid = kUid;
        m_windows.m_pContacts = &m_list;
        // Also replaces the dialog object of an earlier Open in the same test; that one's window
        // has to be destroyed first.
        m_dlg.reset(new CMainDlg(c));
        ASSERT_TRUE(m_dlg->Create(CMainDlg::IDD, NULL));
        m_dlg->ShowWindow(SW_SHOW);
        PumpFor(50);
    }
    // "Работа": 40002 Anna, 40003 Boris (blocked, with an e-mail address); the default group: 40004 Clara.
    void StoreTwoGroups() {
        StoreContact(40002, "Работа", "Anna*|Anna");
        StoreContact(40003, "Работа", "Boris*|Boris");
        StoreContact(40004, DefaultGroup().c_str(), "Clara*|Clara");
        UserInfo info;
        // The record is read, changed and written back whole, so the other fields keep what
        // StoreContact gave them.
        ASSERT_EQ(0, SDBUserInfo().GetUserInfo(40003, info));
        info.m_strEMail = "boris@example.org";
        ASSERT_EQ(0, SDBUserInfo().UpdateUserInfo(info));
        ASSERT_EQ(0, SDBIgnoreList().Add(SIgnoreListItem(40003)));
    }
    static std::string DefaultGroup() { return A(338); }
    CContactTree& Tree() { return m_dlg->m_tree; }
    // Searches the window's tree, so it can be used only after Open.
    HTREEITEM Item(DWORD uid) { return Tree().FindContactInAnyGroup(uid); }
    HTREEITEM Group(const std::string& name) { return Tree().FindGroup(name.c_str()); }
    // Builds the menu without tracking it and returns its rows, or an empty list when the item has
    // no menu.
    std::vector<std::string> MenuOf(HTREEITEM item) {
        std::vector<std::string> out;
        HMENU root = NULL;
        HMENU menu = m_dlg->BuildContextMenu(item, &root);
        if (menu) ReadMenu(menu, out);
        // The menu shown is a part of root, and destroying a menu destroys its popups too; so root
        // alone is destroyed, after the rows are read.
        if (root) ::DestroyMenu(root);
        return out;
    }
    void Command(UINT id) {
        m_dlg->SendMessage(WM_COMMAND, id, 0);
        // Lets messages posted by the command's handler be handled before the test looks at the
        // result.
        PumpFor(20);
    }
    // An incoming text from a sender outside the list: his entry in the outside group.
    HTREEITEM Outsider(DWORD uid) {
        m_list.OnIncomingItem(new STextMessageRequest(uid, kUid, "EN:hello", (DWORD)time(NULL), 0xFFFFFFFF), FALSE);
        // The item is looked up in the tree at once, so the window has to be open already.
        return Item(uid);
    }

    STimerService m_timers;
    CWndManager m_windows;
    RecordingOpener m_opener;
    BYTE m_status = STATUS_OFFLINE;
    // Declared after the members it is given the addresses of. Members are destroyed in reverse
    // order, so the dialog goes before them.
    std::unique_ptr<CMainDlg> m_dlg;
    CMainDlg::TrackMenuFn m_oldTrack = NULL;
    CMainDlg::ShellOpenFn m_oldOpen = NULL;
};

// ---------------------------------------------------------------- context menus

TEST_F(MainCommandsTest, GroupMenusGrayRenameAndDeleteOnlyForTheFixedGroups) {
    StoreTwoGroups();
    Open();
    // Brings the group for senders outside the list into the tree; the last row below looks it up.
    Outsider(50001);
    // The two expected menus have the same four commands and differ only in the gray marks on the
    // first two.
    const std::vector<std::string> open = {"32814 &Удалить", "32815 &Переименовать", "32816 &Новая Группа",
                                           "32835 &Сортировать"};
    const std::vector<std::string> fixed = {"32814 &Удалить g", "32815 &Переименовать g", "32816 &Новая Группа",
                                            "32835 &Сортировать"};
    const struct {
        std::string group;
        const std::vector<std::string>* items;
    } rows[] = {{"Работа", &open}, {DefaultGroup(), &fixed}, {A(334), &fixed}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.group);
        HTREEITEM g = Group(r.group);
        ASSERT_TRUE(g != NULL);
        EXPECT_EQ(MenuOf(g), *r.items);
    }
}

// Builds one list of expected rows for Anna and derives Boris's from it, so the two menus are
// shown to differ in the e-mail item and the block item and in nothing else.
TEST_F(MainCommandsTest, ContactMenuHasMultimediaAtFourTheMoveToGroupPopupAndTheBlockItem) {
    StoreTwoGroups();
    Open();
    std::vector<std::string> anna = {
        "32789 &Сообщение", "32790 &Чат", "32844 Голосовое Сообщение g", "32832 &Голосовой Чат g",
        "32932 Multimedia Chat g", "32791 &Передача Файла", "32846 &Сделка", "32792 &Email g", "-",
        "32793 &Удалить", "32831 Переименовать", "-", "32794 Информация &Пользователя",
        "32830 Настройки &Пользователя", "-", "32795 &История", "32836 &Внешнее", "32796 &Принятые Файлы", "-",
        "> " + S(696)};
    // The model's groups in its order; the contact's own one grayed.
    CStringArray groups;
    m_list.GetGroups(groups);
    ASSERT_EQ(2, (int)groups.GetSize());
    // Group i has the command 36863 + i, so with two groups the ids are 36863 and 36864. The rows
    // are indented because they belong to the popup added last.
    for (int i = 0; i < groups.GetSize(); ++i)
        anna.push_back("  " + std::to_string(36863 + i) + " " + U(groups[i]) +
                       (groups[i] == "Работа" ? " g" : ""));
    // Copied before the block item is appended: each of the two then gets its own text for the
    // same command 32797.
    std::vector<std::string> boris = anna;
    anna.push_back("32797 " + S(10370));
    boris.push_back("32797 " + S(10371));
    // Index 7 counts from the first row: 32789 is 0, the multimedia item is 4 and the e-mail item
    // is 7.
    boris[7] = "32792 &Email";  // he has an address
    EXPECT_EQ(MenuOf(Item(40002)), anna);
    EXPECT_EQ(MenuOf(Item(40003)), boris);
}

TEST_F(MainCommandsTest, WithASingleGroupTheMoveToGroupPopupIsAbsent) {
    StoreContact(40004, DefaultGroup().c_str(), "Clara*|Clara");
    Open();
    std::vector<std::string> items = MenuOf(Item(40004));
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items[4], "32932 Multimedia Chat g");
    EXPECT_EQ(items.back(), "32797 " + S(10370));
    // Popup rows are the ones with "> ", so finding none shows that the popup is gone and not
    // merely empty.
    for (const std::string& row : items) EXPECT_EQ(row.find("> "), std::string::npos) << row;
}

TEST_F(MainCommandsTest, OutsiderMenuIsDisabledOfflineAndKnowsTheAddressBookAndTheIgnoreListOnline) {
    StoreTwoGroups();
    // 50002 is in the address book and blocked.
    ContactListItem book;
    book.m_dwUID = 50002;
    book.m_strNick = "Dora";
    UserInfo info;
    info.m_dwUID = 50002;
    info.m_strNick = "Dora";
    ASSERT_EQ(0, SDBAddressBook().Add(book, info));
    ASSERT_EQ(0, SDBIgnoreList().Add(SIgnoreListItem(50002)));
    Open();
    // Two senders outside the list: one unknown, the other both in the address book and on the
    // ignore list, so a difference between their menus comes from those two stores.
    HTREEITEM plain = Outsider(50001);
    HTREEITEM dora = Outsider(50002);
    ASSERT_TRUE(plain && dora);
    // Offline both senders get the same rows: deleting stays possible, the other commands are
    // disabled without being gray, and there is no block item.
    const std::vector<std::string> offline = {"32822 Сообщение d", "-", "32823 Добавить В Контакт-Лист d",
                                              "32824 Добавить В Адресную Книгу d", "-", "32825 &Удалить",
                                              "32826 Инфо Пользователя d"};
    EXPECT_EQ(MenuOf(plain), offline);
    EXPECT_EQ(MenuOf(dora), offline);
    // The window is not opened again; the next menu must follow the status through the pointer
    // given in Open.
    m_status = STATUS_ONLINE;
    std::vector<std::string> online = {"32822 Сообщение", "-", "32823 Добавить В Контакт-Лист",
                                       "32824 Добавить В Адресную Книгу", "-", "32825 &Удалить",
                                       "32826 Инфо Пользователя", "32797 " + S(10370)};
    EXPECT_EQ(MenuOf(plain), online);
    // Row 3 is the address book command, gray for someone who is already in it. The last row
    // changes to the text for a blocked sender.
    online[3] += " g";
    online.back() = "32797 " + S(10371);
    EXPECT_EQ(MenuOf(dora), online);
    m_status = STATUS_OFFLINE;
}

TEST_F(MainCommandsTest, ContextMenuComesOnlyFromTheTreeAtTheItemOrTheKeyboardPosition) {
    StoreTwoGroups();
    Open();
    CContactTree& t = Tree();
    // The contact's item must be visible, because GetItemRect fails for an item inside a collapsed
    // group.
    t.Expand(Group("Работа"), TVE_EXPAND);
    t.Select(Item(40002), TVGN_CARET);
    PumpFor(20);
    // From the keyboard: the centre of the selected item.
    m_dlg->SendMessage(WM_CONTEXTMENU, (WPARAM)t.m_hWnd, MAKELPARAM(-1, -1));
    ASSERT_EQ(1, g_tracked.count);
    CRect r;
    // TRUE asks for the rectangle of the text alone, so the expected point is the centre of the
    // label and not of the whole row.
    ASSERT_TRUE(t.GetItemRect(Item(40002), &r, TRUE));
    t.ClientToScreen(&r);
    EXPECT_EQ(g_tracked.at, r.CenterPoint());
    EXPECT_EQ(g_tracked.owner, m_dlg->m_hWnd);
    EXPECT_EQ(g_tracked.flags & TPM_RIGHTBUTTON, (UINT)TPM_RIGHTBUTTON);
    EXPECT_EQ(g_tracked.items.front(), "32789 &Сообщение");
    // With the mouse over another item: that one is selected and gets its menu there.
    ASSERT_TRUE(t.GetItemRect(Group(DefaultGroup()), &r, TRUE));
    t.ClientToScreen(&r);
    CPoint at = r.CenterPoint();
    // The default group is not selected beforehand, so the selection checked below must come from
    // the mouse position.
    m_dlg->SendMessage(WM_CONTEXTMENU, (WPARAM)t.m_hWnd, MAKELPARAM(at.x, at.y));
    ASSERT_EQ(2, g_tracked.count);
    EXPECT_EQ(g_tracked.at, at);
    EXPECT_EQ(t.GetSelectedItem(), Group(DefaultGroup()));
    EXPECT_EQ(g_tracked.items.front(), "32814 &Удалить g");
    // Below the last item: nothing. From another window: nothing.
    CRect client;
    t.GetClientRect(&client);
    CPoint below(client.left + 5, client.bottom - 2);
    t.ClientToScreen(&below);
    m_dlg->SendMessage(WM_CONTEXTMENU, (WPARAM)t.m_hWnd, MAKELPARAM(below.x, below.y));
    m_dlg->SendMessage(WM_CONTEXTMENU, (WPARAM)m_dlg->m_mainMenu.m_hWnd, MAKELPARAM(-1, -1));
    // The count is still that of the two menus above, so neither of the last two messages opened
    // one.
    EXPECT_EQ(2, g_tracked.count);
}

// ---------------------------------------------------------------- the button menus

TEST(MainMenuPosition, LeftPlusThreeWhileTheWidestItemFitsElseLeftwardsFromRightMinusThree) {
    // The value measured for no text is subtracted, which leaves the width the text itself adds;
    // the work areas below are computed from it, so the test does not depend on the font.
    int text = MeasureMenuText("Prefernces", -1) - MeasureMenuText(NULL, 0);
    ASSERT_GT(text, 20);
    CRect button(100, 50, 140, 70);
    const struct {
        int workRight;
        CPoint at;
        UINT flags;
    } rows[] = {{100 + 3 + 30 + text + 1, CPoint(103, 73), TPM_RIGHTBUTTON},
                {100 + 3 + 30 + text, CPoint(137, 73), TPM_RIGHTBUTTON | TPM_RIGHTALIGN},
                {120, CPoint(137, 73), TPM_RIGHTBUTTON | TPM_RIGHTALIGN}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.workRight);
        // Set anew for each row, because MenuPosition adds the right alignment to the flags it is
        // given.
        UINT flags = TPM_RIGHTBUTTON;
        EXPECT_EQ(CMainDlg::MenuPosition(button, CRect(0, 0, r.workRight, 600), "Prefernces", &flags), r.at);
        EXPECT_EQ(flags, r.flags);
    }
}

TEST_F(MainCommandsTest, MenuButtonsOpenTheMainAndStatusMenusUnderThemAndByEnter) {
    Open();
    CRect r;
    m_dlg->m_mainMenu.GetWindowRect(&r);
    m_dlg->m_mainMenu.SendMessage(BM_CLICK);
    PumpFor(20);
    ASSERT_EQ(1, g_tracked.count);
    EXPECT_EQ(g_tracked.at, CPoint(r.left + 3, r.bottom + 3));  // the screen is wide
    EXPECT_EQ(g_tracked.owner, m_dlg->m_hWnd);
    const std::vector<std::string> main = {
        "> &Контакты", "  32781 Добавить в &Контакт Лист", "  32780 &Поиск Пользователей", "  32934 Игнор лист",
        "  32776 Моя &Информация", "> &История", "  32777 Открыть", "  32881 &Экспорт", "  32882 &Импорт",
        "  32778 &Внешнее", "32779 Адресная &Книга", "32924 Конференция", "32782 &Опции", "> &Архив",
        "  32946 &Открыть", "  32945 &Общие", "> &Безопасность", "  32784 &Сохранить Файл-Ключ",
        "  32783 &Регистрация/Файл-Ключ", "> Помощь", "  32845 &Обратная Связь С Компанией", "  32786 &О Нас", "-",
        "32787 Выход"};
    EXPECT_EQ(g_tracked.items, main);

    m_dlg->m_status.GetWindowRect(&r);
    m_dlg->m_status.SetFocus();
    // Handed straight to PreTranslateMessage, the place where the button handles Enter. TRUE means
    // that the key was consumed, and the menu has been tracked by the time the call returns.
    MSG enter = {m_dlg->m_status.m_hWnd, WM_KEYDOWN, VK_RETURN, 0};
    EXPECT_TRUE(m_dlg->m_status.PreTranslateMessage(&enter));
    ASSERT_EQ(2, g_tracked.count);
    EXPECT_EQ(g_tracked.at, CPoint(r.left + 3, r.bottom + 3));
    // These three rows end in " i": the status menu carries an icon on each item, while the main
    // menu above has none.
    const std::vector<std::string> status = {"32856 В Сети i", "32858 Занят i", "32857 Не В Сети i"};
    EXPECT_EQ(g_tracked.items, status);
}

TEST_F(MainCommandsTest, StatusMenuItemsSetOnlineBusyAndOffline) {
    Open();
    // A known start value, so the first pass has to change it from 1 to 4.
    WriteKey("Prefs", "Last_status", 1, REGROOT_PRODUCT_CU);
    const struct {
        UINT id;
        int button;
        DWORD stored;
    } rows[] = {{ID_STATUS_BUSY, 4, 4}, {ID_STATUS_ONLINE, 1, 1}, {ID_STATUS_OFFLINE, 2, 1}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.id);
        // The command is chosen through the menu: the click opens it, RecordTrack posts this id,
        // and the pump below delivers it. Going offline changes the button to 2, but the stored
        // status is still the 1 of the pass before.
        g_tracked.choose = r.id;
        m_dlg->m_status.SendMessage(BM_CLICK);
        PumpFor(30);
        EXPECT_EQ(m_dlg->m_status.GetStatus(), r.button);
        EXPECT_EQ(RegDword("Prefs", "Last_status"), r.stored);
    }
}

// ---------------------------------------------------------------- commands

TEST_F(MainCommandsTest, MessageCommandsOpenTheComposeWindowOfTheSelectedContactOrSender) {
    ::LoadLibraryA("riched20.dll");
    StoreTwoGroups();
    Open();
    // The command itself names no contact, so it is the selection in the tree that decides whose
    // window opens.
    Tree().Select(Item(40002), TVGN_CARET);
    Command(ID_CONTACT_MESSAGE);
    EXPECT_TRUE(m_windows.FindDialog(161, 40002, 12) != NULL);
    // Chosen from the menu the item opened.
    g_tracked.choose = ID_CONTACT_MESSAGE;
    Tree().Select(Item(40004), TVGN_CARET);
    m_dlg->SendMessage(WM_CONTEXTMENU, (WPARAM)Tree().m_hWnd, MAKELPARAM(-1, -1));
    PumpFor(30);
    EXPECT_TRUE(m_windows.FindDialog(161, 40004, 12) != NULL);
    // Set back so that a menu opened later would not choose the message command again.
    g_tracked.choose = 0;
    Tree().Select(Outsider(50001), TVGN_CARET);
    Command(ID_OUTSIDER_MESSAGE);
    EXPECT_TRUE(m_windows.FindDialog(161, 50001, 12) != NULL);
    // One window for each of the three people; the group tried next must leave the number at
    // three.
    EXPECT_EQ(3, m_windows.Count());
    // A group: nobody to write to.
    Tree().Select(Group("Работа"), TVGN_CARET);
    Command(ID_CONTACT_MESSAGE);
    EXPECT_EQ(3, m_windows.Count());
}

CMainDlg* s_aboutOf = NULL;
bool s_aboutSeen = false;
// Called by the timer from inside the box's own message loop. It ends the box once it is visible;
// the flag keeps a later tick from posting a second OK.
void CALLBACK EndAboutBox(HWND, UINT, UINT_PTR, DWORD) {
    HWND box = s_aboutOf ? s_aboutOf->AboutBox() : NULL;
    if (s_aboutSeen || box == NULL || !::IsWindowVisible(box)) return;
    s_aboutSeen = true;
    ::PostMessageA(box, WM_COMMAND, IDOK, 0);
}

// The number of open windows runs through the test: history and outbox make 2, the search 3 and
// again 2 when destroyed, the conference 3, and the three contact windows 6. A step inserted
// between them shifts the later counts.
TEST_F(MainCommandsTest, MainMenuCommandsOpenHistoryOutboxKeyFileFeedbackAndExit) {
    Open();
    Command(ID_MAIN_HISTORY);
    EXPECT_TRUE(m_windows.FindDialog(170) != NULL);
    Command(ID_MAIN_OUTBOX);
    EXPECT_TRUE(m_windows.FindDialog(224) != NULL);
    EXPECT_EQ(2, m_windows.Count());
    Command(ID_MAIN_SAVE_KEY_FILE);
    EXPECT_EQ(1, m_opener.exports);
    EXPECT_EQ(m_opener.lastOwner, m_dlg->m_hWnd);
    Command(ID_MAIN_FEEDBACK);
    ASSERT_EQ(1u, g_opened.size());
    EXPECT_EQ(g_opened[0], "mailto:" + A(740));
    // Commands whose windows come later open nothing.
    for (UINT id : {ID_MAIN_ARCHIVE})
        Command(id);
    EXPECT_EQ(2, m_windows.Count());
    // The user search opens once; a second command activates it.
    Command(ID_MAIN_USER_SEARCH);
    CDialog* search = m_windows.FindDialog(143);
    EXPECT_TRUE(search != NULL);
    Command(ID_MAIN_USER_SEARCH);
    EXPECT_EQ(3, m_windows.Count());
    // Brings the count back to 2, so the conference window below is counted from a known number.
    if (search) search->DestroyWindow();
    EXPECT_EQ(2, m_windows.Count());
    // Conference: its creation window (the contact window of kind 60), once.
    Command(ID_MAIN_CONFERENCE);
    EXPECT_TRUE(m_windows.FindDialog(161, 0, 60) != NULL);
    Command(ID_MAIN_CONFERENCE);
    EXPECT_EQ(3, m_windows.Count());
    // The contact windows: add contact, the address book, the ignore list.
    Command(ID_MAIN_ADD_CONTACT);
    EXPECT_TRUE(m_windows.FindDialog(191) != NULL);
    Command(ID_MAIN_ADDRESS_BOOK);
    EXPECT_TRUE(m_windows.FindDialog(194) != NULL);
    Command(ID_MAIN_IGNORE_LIST);
    EXPECT_TRUE(m_windows.FindDialog(505) != NULL);
    EXPECT_EQ(6, m_windows.Count());
    // About runs the about box modally; the timer below ends it once it shows.
    s_aboutOf = m_dlg.get();
    s_aboutSeen = false;
    // Must be running before the command, which does not return until the box has ended.
    UINT_PTR timer = ::SetTimer(NULL, 0, 30, &EndAboutBox);
    Command(ID_MAIN_ABOUT);
    ::KillTimer(NULL, timer);
    s_aboutOf = NULL;
    EXPECT_TRUE(s_aboutSeen) << "the about box showed";
    EXPECT_EQ(NULL, m_dlg->AboutBox());
    // Covers all commands above: none of them answered with a message box.
    EXPECT_TRUE(g_boxes.empty());
    EXPECT_FALSE(m_dlg->IsExiting());
    // Exit comes last, after a check that no earlier command had set the exiting state.
    Command(ID_MAIN_EXIT);
    EXPECT_TRUE(m_dlg->IsExiting());
}

// The order matters: the rows make the new groups, then Anna is moved to the default group, and
// only that move gives the sort two contacts to put in order.
TEST_F(MainCommandsTest, GroupCommandsMakeEditRenameSortAndMoveContacts) {
    StoreTwoGroups();
    Open();
    CContactTree& t = Tree();
    const struct {
        UINT id;
        std::string select;  // group selected first
        bool edits;
    } rows[] = {{ID_GROUP_RENAME, "Работа", true}, {ID_GROUP_RENAME, DefaultGroup(), false},
                {ID_CONTACT_RENAME, A(334), false}, {ID_GROUP_NEW, "Работа", true},
                {ID_GENERAL_NEW_GROUP, DefaultGroup(), true}};
    // Makes the group named by text 334 exist; the third row selects it.
    Outsider(50001);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.id);
        t.Select(Group(r.select), TVGN_CARET);
        Command(r.id);
        // The tree's edit control exists only while a label is being edited, so its handle tells
        // whether the command started an edit.
        HWND edit = TreeView_GetEditControl(t.m_hWnd);
        EXPECT_EQ(edit != NULL, r.edits);
        // TRUE cancels the edit, so a group keeps its name and the next row starts with no edit
        // open.
        if (edit) TreeView_EndEditLabelNow(t.m_hWnd, TRUE);
        PumpFor(10);
    }
    // Both commands for a new group use the same base name. The cancelled edits leave the names as
    // they were given, so the second group shows the number added to avoid a duplicate.
    EXPECT_TRUE(m_list.GroupExists("NewGroup"));
    EXPECT_TRUE(m_list.GroupExists("NewGroup1"));
    // A contact's rename edits his item.
    t.Select(Item(40002), TVGN_CARET);
    Command(ID_CONTACT_RENAME);
    EXPECT_TRUE(TreeView_GetEditControl(t.m_hWnd) != NULL);
    TreeView_EndEditLabelNow(t.m_hWnd, TRUE);
    PumpFor(10);

    // Move: the command of the default group's index; an index past the groups changes nothing.
    CStringArray groups;
    m_list.GetGroups(groups);
    // The index is looked up in the list's own order, as the move commands count groups that way.
    int index = -1;
    for (int i = 0; i < groups.GetSize(); ++i)
        if (groups[i] == DefaultGroup().c_str()) index = i;
    ASSERT_GE(index, 0);
    t.Select(Item(40002), TVGN_CARET);
    // One past the last group: with four groups the valid offsets are 0 to 3, and this is 4.
    Command(ID_MOVE_TO_GROUP_FIRST + (UINT)groups.GetSize());
    EXPECT_STREQ((LPCSTR)m_list.GetGroupName(40002), "Работа");
    Command(ID_MOVE_TO_GROUP_FIRST + index);
    EXPECT_EQ(m_list.GetGroupName(40002), DefaultGroup().c_str());
    // The list has been checked above; this checks that the tree followed it.
    EXPECT_EQ(t.GetParentItem(Item(40002)), Group(DefaultGroup()));

    // Sort: the default group's contacts by name.
    t.Select(Group(DefaultGroup()), TVGN_CARET);
    Command(ID_GROUP_SORT);
    // Anna was moved in after Clara was stored there, so both are now children of this group.
    HTREEITEM first = t.GetChildItem(Group(DefaultGroup()));
    EXPECT_STREQ((LPCSTR)t.GetItemText(first), "Anna");
    EXPECT_STREQ((LPCSTR)t.GetItemText(t.GetNextSiblingItem(first)), "Clara");
}

// Runs the command twice, first without the folder and then with it, so the box and the opened
// folder can be told apart by which recorder grew.
TEST_F(MainCommandsTest, ReceivedFilesOpensTheContactsFolderOrSaysItIsEmpty) {
    StoreTwoGroups();
    Open();
    Tree().Select(Item(40002), TVGN_CARET);
    CString folder;
    // The path is filled in even when the result says that the folder is missing; the loop below
    // creates the folder from it.
    WORD r = GetVTXPath(folder, VTX_PATH_USER_RECEIVE, 0, 40002);
    ASSERT_EQ(r, 53) << "the test needs the folder missing";
    Command(ID_CONTACT_RECEIVED_FILES);
    ASSERT_EQ(1u, g_boxes.size());
    EXPECT_EQ(g_boxes[0].text, A(319));
    EXPECT_EQ(g_boxes[0].type & MB_ICONMASK, (UINT)MB_ICONEXCLAMATION);
    EXPECT_TRUE(g_opened.empty());
    // Creates each level in turn, as CreateDirectory makes only the last one. Starting at 3 skips
    // the drive: for "C:\a\b" the calls are for "C:\a" at 4 and "C:\a\b" at 6. Levels that exist
    // already just fail and are passed over.
    for (int i = 3; i <= folder.GetLength(); ++i)
        if (i == folder.GetLength() || folder[i] == '\\') ::CreateDirectoryA(folder.Left(i), NULL);
    ASSERT_EQ(0, GetVTXPath(folder, VTX_PATH_USER_RECEIVE, 0, 40002));
    Command(ID_CONTACT_RECEIVED_FILES);
    ASSERT_EQ(1u, g_opened.size());
    EXPECT_EQ(g_opened[0], (LPCSTR)folder);
    // Still the one box of the first try, so the second command showed none.
    EXPECT_EQ(1u, g_boxes.size());
    ::RemoveDirectoryA(folder);
}

TEST_F(MainCommandsTest, FileTransferAsksAContactWhoDoesNotListUsAndTheOtherSessionButtonsNothingYet) {
    StoreTwoGroups();
    Open();
    // Online and not listing us: the file window would not be answered, and a box says why.
    DynamicUserInfo rec = OnlineRecord(40002, STATUS_ONLINE);
    m_list.UpdateUserStatus(m_list.FindUser(40002), rec);
    // Set after the status update, so whatever the update did to this flag, it is FALSE for the
    // click.
    m_list.FindUser(40002)->m_bListedByPeer = FALSE;
    ASSERT_FALSE(m_list.IsListedByPeer(40002));
    Tree().Select(Item(40002), TVGN_CARET);
    // Enabled by hand, so the click reaches the command whatever state the window had given the
    // button.
    m_dlg->m_fileTransfer.EnableWindow(TRUE);
    m_dlg->m_fileTransfer.SendMessage(BM_CLICK);
    PumpFor(20);
    ASSERT_EQ(1u, g_boxes.size());
    EXPECT_NE(std::string::npos, g_boxes[0].text.find("You are not in the Contact List of")) << g_boxes[0].text;
    EXPECT_EQ(0, m_windows.Count());
    // Voice and multimedia windows do not exist yet: their buttons ask nothing.
    g_boxes.clear();
    // The casts give the list one element type, which a range-for over a braced list needs.
    for (CWnd* b : {(CWnd*)&m_dlg->m_multimedia, (CWnd*)&m_dlg->m_voice}) {
        b->EnableWindow(TRUE);
        b->SendMessage(BM_CLICK);
    }
    PumpFor(20);
    EXPECT_TRUE(g_boxes.empty());
    EXPECT_EQ(0, m_windows.Count());
    EXPECT_EQ(0, g_tracked.count);
}

}  // namespace

namespace {

// The system's texts waiting in the manager, as the server's pushes leave them.
class SystemLabelTest : public MainCommandsTest {
protected:
    // The window is closed by the base class first; only then are the texts that were never opened
    // removed from the manager.
    void TearDown() override {
        MainCommandsTest::TearDown();
        m_manager.ClearSystemItems();
    }
    void Wait(DWORD from, const char* text) {
        // Added at the tail, so the head is the oldest text and the order of the Wait calls is the
        // order of opening.
        m_manager.m_SystemItems.AddTail(new STextMessageRequest(from, kUid, text, (DWORD)time(NULL), 0xFFFFFFFF));
    }
    void ClickLabel() {
        // The notification a static control sends when clicked, with the label's id and handle,
        // sent directly so that no mouse position is needed.
        m_dlg->SendMessage(WM_COMMAND, MAKEWPARAM(1544, STN_CLICKED), (LPARAM)m_dlg->m_label.m_hWnd);
        PumpFor(30);
    }
    // Counts by dialog template, so other windows in the manager do not disturb the number.
    int IncomingWindows() {
        int n = 0;
        for (const SWndRecord& r : m_windows.Records())
            if (CWndManager::TemplateOf(r.dialog) == 163) ++n;
        return n;
    }
    // A member of the derived class is destroyed before those of the base, so the dialog that
    // points to it must already be gone; the base TearDown sees to that.
    CTransactionManager m_manager;
};

// Follows two waiting texts through four clicks: the first opens one, the second finds it still
// open, the third opens the other, and the fourth finds the queue empty.
TEST_F(SystemLabelTest, AClickOpensTheOldestSystemTextOneWindowAtATime) {
    ::LoadLibraryA("riched20.dll");  // the program's start-up loads it
    Open(&m_manager);
    Wait(1, "EN:first notice");
    Wait(1, "EN:second notice");
    ClickLabel();
    EXPECT_EQ(1, IncomingWindows());
    ASSERT_EQ(1, (int)m_manager.m_SystemItems.GetCount()) << "the oldest was taken";
    EXPECT_STREQ("EN:second notice",
                 *static_cast<STextMessageRequest*>(m_manager.m_SystemItems.GetHead())->GetItemText());
    // While it is open, a second click waits.
    ClickLabel();
    // The second click neither opens a window nor takes the text from the queue, so nothing is
    // lost while the first one is being read.
    EXPECT_EQ(1, IncomingWindows());
    EXPECT_EQ(1, (int)m_manager.m_SystemItems.GetCount());
    // Closed, the next one comes; then nothing is left to open.
    m_windows.DestroyAll();
    PumpFor(20);
    ClickLabel();
    EXPECT_EQ(1, IncomingWindows());
    EXPECT_TRUE(m_manager.m_SystemItems.IsEmpty());
    m_windows.DestroyAll();
    PumpFor(20);
    ClickLabel();
    EXPECT_EQ(0, IncomingWindows());
}

TEST_F(SystemLabelTest, NothingWaitingOrNoManagerOpensNothing) {
    Open(&m_manager);
    ClickLabel();
    EXPECT_EQ(0, IncomingWindows());
    // Only the window is destroyed here; the Open below replaces the object and gives the new one
    // no manager.
    m_dlg->DestroyWindow();
    Open();
    Wait(1, "EN:not for this window");
    ClickLabel();
    EXPECT_EQ(0, IncomingWindows());
    // The text is still in the fixture's manager, which shows that the window without one did not
    // reach it by another way.
    EXPECT_EQ(1, (int)m_manager.m_SystemItems.GetCount());
}

}  // namespace

namespace {

// Nothing is expanded by the test itself, so the state read here is the one the window gave the
// tree while it was opening.
TEST_F(MainCommandsTest, TheGroupsWithContactsOpenWithTheAccount) {
    StoreTwoGroups();
    Open();
    for (const std::string& name : {std::string("Работа"), DefaultGroup()}) {
        SCOPED_TRACE(name);
        HTREEITEM g = Group(name);
        ASSERT_TRUE(g != NULL);
        // The returned state is masked again, so that only the expanded bit decides the result.
        EXPECT_TRUE(Tree().GetItemState(g, TVIS_EXPANDED) & TVIS_EXPANDED) << "its contacts are shown";
    }
}

}  // namespace
