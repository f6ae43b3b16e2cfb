// The hot-key table (file, key names, registration) and the main window's
// tray: the icon as the shell holds it (a modify of the same record
// succeeds only while the icon exists), its status pictures and tips, the
// blink frames, the left click, the menu's commands, the notification
// area's restart, and the global hot keys.
#include <gtest/gtest.h>

#include <afxwin.h>
#include <afxcmn.h>
#include <shellapi.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <tessel.h>
#include <quarry_paths.h>

#include "contacts_fixture.h"
#include "main/hot_key_table.h"
#include "main/main_dialog.h"
#include "main/main_menu_ids.h"
#include "main/tray_icon.h"
#include "main/tray_wnd.h"
#include "manager/transaction_manager.h"
#include "requests/text_message_request.h"
#include "message_pump.h"
#include "skin_manager.h"
#include "timer/timer_service.h"
#include "windows/wnd_manager.h"

// Tests the hot-key table and the tray icon class by themselves, then both at work inside a real
// main window. The table is fed from temporary files and its registrations are probed with
// RegisterHotKey; the icon class runs against a replaced shell call. TrayTest opens the dialog
// over the fixture's contact list, sends messages to it and to its tray window, pumps, and reads
// the outcome from the windows, the shell and the registry. Hot keys and tray icons belong to the
// whole desktop, so tests check that combinations are free first and give everything back
// afterwards.
SkinManager theSkinManager;

namespace {


// Messages flow until done, at most ms.
bool PumpUntil(DWORD ms, const std::function<bool()>& done) {
    // The unsigned subtraction keeps the limit right across a wrap of the tick counter, and the
    // check after the loop catches a change made in the last slice.
    for (DWORD start = ::GetTickCount(); ::GetTickCount() - start < ms;) {
        if (done()) return true;
        PumpFor(20);
    }
    return done();
}

std::string TempFile(const char* name) {
    char dir[MAX_PATH] = {0};
    ::GetTempPathA(MAX_PATH, dir);
    // GetTempPathA ends the directory with a backslash, so the name can be appended directly.
    return std::string(dir) + name;
}

void WriteFileText(const std::string& path, const std::string& text) {
    // Binary mode keeps "\n" and "\r\n" exactly as given, which the parsing and saving tests
    // depend on.
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f != NULL) << path;
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

// A file that cannot be opened and an empty file both give an empty string.
std::string ReadFileText(const std::string& path) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return std::string();
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    fclose(f);
    return out;
}

// ---------------------------------------------------------------- the table's file

struct ParseCase {
    const char* name;
    std::string file;
    std::vector<SHotKeyEntry> want;
};

SHotKeyEntry Entry(DWORD id, WORD vk, WORD modifiers, const char* text) {
    SHotKeyEntry e;
    e.id = id;
    e.vk = vk;
    e.modifiers = modifiers;
    e.text = text;
    return e;
}

TEST(HotKeyTable, ParsesItsLinePairsWithinItsBounds) {
    // A key line of 75 characters: 70 digits and "|77|6".
    std::string tooLong = std::string(70, '1') + "|77|6\nlong\n";
    std::string many;
    // 300 valid pairs, more than kMaxEntries, so only the limit can end the reading.
    for (int i = 0; i < 300; ++i) many += std::to_string(i) + "|65|6\nt\n";
    std::string longText = "0|65|6\n" + std::string(5000, 'x') + "\n";
    // Some rows need their arithmetic. Key and modifiers are cut to 16 bits: 70000 - 65536 = 4464
    // and 65543 - 65536 = 7. In "0|1|2|3" the modifiers follow the last bar, and the key text
    // "1|2" is read up to its bar, giving 1. An unknown escape such as \q keeps its backslash. A
    // key line with no text line after it makes no entry.
    const ParseCase cases[] = {
        {"empty file", "", {}},
        {"one pair", "3|77|6\nOpen the main menu\n", {Entry(3, 77, 6, "Open the main menu")}},
        {"last key line without its text", "0|87|6\nA\n1|65|6\n", {Entry(0, 87, 6, "A")}},
        {"CR LF lines", "0|87|6\r\nA\r\n1|65|2\r\nB\r\n", {Entry(0, 87, 6, "A"), Entry(1, 65, 2, "B")}},
        {"a last text without its newline", "2|68|6\nend", {Entry(2, 68, 6, "end")}},
        {"vk between the first and the last bar", "0|1|2|3\nt\n", {Entry(0, 1, 3, "t")}},
        {"no bar: the id alone", "7\nt\n", {Entry(7, 0, 0, "t")}},
        {"16-bit key and modifiers", "0|70000|65543\nt\n", {Entry(0, 4464, 7, "t")}},
        {"escaped line breaks and backslash", "0|65|6\nline\\nnext\\\\x\\r\\q\n", {Entry(0, 65, 6, "line\nnext\\x\r\\q")}},
        {"an empty text", "0|65|6\n\n", {Entry(0, 65, 6, "")}},
        {"a key line over its bound ends the reading", "0|65|6\nfirst\n" + tooLong, {Entry(0, 65, 6, "first")}},
    };
    for (const ParseCase& c : cases) {
        std::vector<SHotKeyEntry> got = CHotKeyTable::Parse(c.file.data(), c.file.size());
        // Stops here when the sizes differ, since the loop below indexes both vectors by one
        // counter.
        ASSERT_EQ(c.want.size(), got.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(c.want[i].id, got[i].id) << c.name << " " << i;
            EXPECT_EQ(c.want[i].vk, got[i].vk) << c.name << " " << i;
            EXPECT_EQ(c.want[i].modifiers, got[i].modifiers) << c.name << " " << i;
            EXPECT_EQ(std::string(c.want[i].text), std::string(got[i].text)) << c.name << " " << i;
        }
    }
    EXPECT_EQ((size_t)CHotKeyTable::kMaxEntries, CHotKeyTable::Parse(many.data(), many.size()).size());
    std::vector<SHotKeyEntry> cut = CHotKeyTable::Parse(longText.data(), longText.size());
    ASSERT_EQ(1u, cut.size());
    // The 5000 characters are cut to the limit, and the entry itself is kept.
    EXPECT_EQ(CHotKeyTable::kMaxText, cut[0].text.GetLength());
}

TEST(HotKeyTable, SavesEveryEntryAtItsPositionAndReadsItBack) {
    std::string path = TempFile("vantry_hotkeys_save.txt");
    ::DeleteFileA(path.c_str());
    // The table loads its file in the constructor, and a missing file counts as not loaded, so an
    // empty one is created first.
    WriteFileText(path, "");
    CHotKeyTable table(CHotKeyTable::KIND_AUTOTEXT, path.c_str());
    ASSERT_TRUE(table.IsLoaded());
    EXPECT_EQ(0, table.GetCount());
    // The ids 40 and 9 are deliberately out of step with the positions: Save must write 0 and 1
    // instead.
    table.Entries().push_back(Entry(40, 'H', HOTKEYF_CONTROL, "Hello,\r\nworld \\o/"));
    table.Entries().push_back(Entry(9, VK_F2, HOTKEYF_ALT | HOTKEYF_SHIFT, "\xcf\xee\xea\xe0"));
    ASSERT_TRUE(table.Save());
    // 'H' is 72 and Ctrl is 2; F2 is 113, and Alt (4) with Shift (1) makes 5. Line breaks and
    // backslashes are escaped so that each text stays on one line, while bytes above 127 are
    // written as they are.
    EXPECT_EQ(std::string("0|72|2\nHello,\\r\\nworld \\\\o/\n1|113|5\n") + "\xcf\xee\xea\xe0" + "\n", ReadFileText(path));
    // Save renumbers the entries in memory as well as in the file.
    EXPECT_EQ(0u, table.Entries()[0].id);
    EXPECT_EQ(1u, table.Entries()[1].id);
    // A second table on the same path shows that the escaped text reads back exactly.
    CHotKeyTable again(CHotKeyTable::KIND_AUTOTEXT, path.c_str());
    ASSERT_EQ(2, again.GetCount());
    EXPECT_EQ(std::string("Hello,\r\nworld \\o/"), std::string(again.GetText(0)));
    EXPECT_EQ(std::string("\xcf\xee\xea\xe0"), std::string(again.GetText(1)));
    EXPECT_EQ(std::string(), std::string(again.GetText(2))) << "index equal to the count";
    EXPECT_EQ(std::string(), std::string(again.GetText(-1)));
    // The defaults every table gets.
    ASSERT_EQ(6u, again.Defaults().size());
    EXPECT_EQ('W', again.Defaults()[0].vk);
    EXPECT_EQ(HOTKEYF_CONTROL | HOTKEYF_ALT, again.Defaults()[5].modifiers);
    EXPECT_EQ(std::string(GetStrByID(822, NULL)), std::string(again.Defaults()[0].text));
    EXPECT_EQ(std::string(GetStrByID(823, NULL)), std::string(again.Defaults()[5].text));
    ::DeleteFileA(path.c_str());
}

TEST(HotKeyTable, AFileThatCannotBeReadLoadsNothingAndSaysWhy) {
    std::string missing = TempFile("vantry_hotkeys_missing.txt");
    ::DeleteFileA(missing.c_str());
    CHotKeyTable table(CHotKeyTable::KIND_HOTKEYS, missing.c_str());
    EXPECT_FALSE(table.IsLoaded());
    // Find returns -1 when the words are absent, so this asserts that they are present.
    EXPECT_NE(-1, table.LastError().Find("cannot be opened"));
    std::string big = TempFile("vantry_hotkeys_big.txt");
    // One byte over the largest file the table accepts.
    WriteFileText(big, std::string(CHotKeyTable::kMaxFile + 1, 'a'));
    CHotKeyTable large(CHotKeyTable::KIND_HOTKEYS, big.c_str());
    EXPECT_FALSE(large.IsLoaded());
    EXPECT_NE(-1, large.LastError().Find("larger"));
    // A real but never shown window, so that RegisterAll fails because of the table and not
    // because of its handle.
    HWND wnd = ::CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 1, 1, NULL, NULL, NULL, NULL);
    std::vector<std::string> told;
    large.SetReport([&](const CString& line) { told.push_back((LPCSTR)line); });
    EXPECT_FALSE(large.RegisterAll(wnd));
    // The failure is reported once, as a single line, and not once per key.
    ASSERT_EQ(1u, told.size());
    ::DestroyWindow(wnd);
    ::DeleteFileA(big.c_str());
}

TEST(HotKeyTable, ModifiersAndKeyNames) {
    // The two flag sets order their bits differently: HOTKEYF_SHIFT is 1 and HOTKEYF_ALT is 4,
    // while MOD_ALT is 1 and MOD_SHIFT is 4. Copying the value straight across would swap Shift
    // and Alt. Bits beyond the three are dropped, so 8 gives 0 and 0xFF gives the same as 7.
    const struct {
        WORD flags;
        UINT mods;
    } mods[] = {{0, 0}, {HOTKEYF_SHIFT, MOD_SHIFT}, {HOTKEYF_CONTROL, MOD_CONTROL}, {HOTKEYF_ALT, MOD_ALT},
                {7, MOD_SHIFT | MOD_CONTROL | MOD_ALT}, {8, 0}, {0xFF, MOD_SHIFT | MOD_CONTROL | MOD_ALT}};
    for (const auto& m : mods) EXPECT_EQ(m.mods, CHotKeyTable::HotKeyModifiers(m.flags)) << m.flags;
    // The modifiers are always named in the order Alt, Ctrl, Shift, before the key. A key without
    // a name contributes nothing, so with Shift only "Shift + " remains, and without modifiers the
    // text is empty.
    const struct {
        WORD vk, flags;
        const char* text;
    } names[] = {
        {0x57, HOTKEYF_CONTROL | HOTKEYF_ALT, "Alt + Ctrl + W"},
        {0x57, 0, "W"},
        {0xFF, HOTKEYF_SHIFT, "Shift + "},
        {0x07, 0, ""},
        {'0', HOTKEYF_ALT | HOTKEYF_SHIFT, "Alt + Shift + 0"},
        {VK_F1, 0, "F1"},
        {VK_F12, HOTKEYF_CONTROL, "Ctrl + F12"},
        {VK_F12 + 1, 0, ""},
        {VK_NUMPAD0, 0, "Num 0"},
        {VK_NUMPAD9, 7, "Alt + Ctrl + Shift + Num 9"},
        {VK_MULTIPLY, 0, "Num *"},
        {VK_ADD, 0, "Num +"},
        {VK_SUBTRACT, 0, "Num -"},
        {VK_DECIMAL, 0, "Num decimal"},
        {VK_DIVIDE, 0, "Num /"},
        {VK_NUMLOCK, 0, "Num Lock"},
        {VK_SCROLL, 0, "Scroll Lock"},
        {VK_CAPITAL, 0, "Caps Lock"},
        {VK_PRIOR, 0, "Page Up"},
        {VK_NEXT, 0, "Page Down"},
        {VK_END, 0, "End"},
        {VK_HOME, 0, "Home"},
        {VK_LEFT, 0, "Left"},
        {VK_UP, 0, "Up"},
        {VK_RIGHT, 0, "Right"},
        {VK_DOWN, 0, "Down"},
        {VK_INSERT, 0, "Insert"},
        {VK_DELETE, 0, ""},
        {0xBA, 0, ";"}, {0xBB, 0, "="}, {0xBC, 0, ","}, {0xBD, 0, "-"}, {0xBE, 0, "."}, {0xBF, 0, "/"},
        {0xC0, 0, "`"}, {0xDB, 0, "["}, {0xDC, HOTKEYF_ALT, "Alt + \\"}, {0xDD, 0, "]"}, {0xDE, 0, "'"},
        {0xC1, 0, ""},
    };
    for (const auto& n : names)
        EXPECT_EQ(std::string(n.text), std::string(CHotKeyTable::KeyNameText(n.vk, n.flags))) << n.vk << " " << n.flags;
}

// A combination is free when another window can take it.
bool IsFree(UINT mods, UINT vk) {
    HWND probe = ::CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 1, 1, NULL, NULL, NULL, NULL);
    BOOL ok = ::RegisterHotKey(probe, 0x7000, mods, vk);
    if (ok) ::UnregisterHotKey(probe, 0x7000);
    ::DestroyWindow(probe);
    return ok != FALSE;
}

TEST(HotKeyTable, RegistersOnlyKeysWithAModifierAndReportsTakenOnes) {
    const UINT CA = MOD_CONTROL | MOD_ALT;
    // A precondition: if some program already held one of these combinations, the checks below
    // would say nothing about the table.
    ASSERT_TRUE(IsFree(CA, VK_F7) && IsFree(CA, VK_F8) && IsFree(MOD_SHIFT, VK_F9));
    // Another window holds Ctrl+Alt+F10 (as another program would).
    HWND other = ::CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 1, 1, NULL, NULL, NULL, NULL);
    // The owner is this other window, so the table's attempt at the same combination with its own
    // window must be refused.
    ASSERT_TRUE(::RegisterHotKey(other, 0x7001, CA, VK_F10));
    std::string path = TempFile("vantry_hotkeys_register.txt");
    // Keys 118 to 121 are F7 to F10. Modifiers 6 are Ctrl (2) and Alt (4), and 1 is Shift.
    WriteFileText(path,
                  "0|118|6\nCtrl+Alt+F7\n"   // registered
                  "1|0|6\nno key\n"          // modifiers without a key
                  "2|119|0\nno modifier\n"   // a key without modifiers
                  "3|119|8\nother bit\n"     // a bit that is no modifier
                  "4|121|6\ntaken\n"         // held by the other window
                  "49153|119|6\nsystem id\n" // an id of the system's range
                  "5|120|1\nShift+F9\n");    // registered
    CHotKeyTable table(CHotKeyTable::KIND_HOTKEYS, path.c_str());
    std::vector<std::string> told;
    table.SetReport([&](const CString& line) { told.push_back((LPCSTR)line); });
    HWND wnd = ::CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 1, 1, NULL, NULL, NULL, NULL);
    EXPECT_TRUE(table.RegisterAll(wnd)) << "a taken key is no failure";
    EXPECT_EQ(wnd, table.RegisteredFor());
    // Both lists hold entry ids. The entries 1, 2, 3 and 49153 appear in neither, because they are
    // passed over without an attempt that could be refused.
    EXPECT_EQ((std::vector<DWORD>{0, 5}), table.Registered());
    EXPECT_EQ((std::vector<DWORD>{4}), table.Refused());
    // Only the taken key is reported; the entries passed over are silent.
    ASSERT_EQ(1u, told.size());
    EXPECT_NE(std::string::npos, told[0].find("Alt + Ctrl + F10")) << told[0];
    EXPECT_NE(std::string::npos, told[0].find("another program")) << told[0];
    EXPECT_FALSE(IsFree(CA, VK_F7));
    EXPECT_FALSE(IsFree(MOD_SHIFT, VK_F9));
    // Key 119 with modifiers 6 is Ctrl+Alt+F8. Its id 49153 lies above 0xBFFF (49151), the highest
    // id an application may use for a hot key.
    EXPECT_TRUE(IsFree(CA, VK_F8)) << "the entry of id 49153 was registered";
    // Gives the keys back while the window still exists; the two probes after it confirm that they
    // are free again.
    table.UnregisterAll(wnd);
    EXPECT_TRUE(IsFree(CA, VK_F7));
    EXPECT_TRUE(IsFree(MOD_SHIFT, VK_F9));
    ::UnregisterHotKey(other, 0x7001);
    ::DestroyWindow(other);
    ::DestroyWindow(wnd);
    ::DeleteFileA(path.c_str());
}

// ---------------------------------------------------------------- the tray icon

TEST(TrayIcon, FlagsFollowTheRecordAndTheTipIsCutTo63Characters) {
    // Static because the lambda below becomes a plain function pointer and so cannot capture
    // locals. Both are cleared in case the test runs more than once in a process.
    static std::vector<STrayIconRecord> calls;
    static std::vector<DWORD> messages;
    calls.clear();
    messages.clear();
    // Replaces the shell call and records a copy of every record. Only an add succeeds, which
    // imitates a notification area that no longer knows the icon.
    CTrayIcon::s_pfnNotify = [](DWORD message, STrayIconRecord* r) {
        messages.push_back(message);
        calls.push_back(*r);
        return message == NIM_ADD ? TRUE : FALSE;  // a modify fails: the area lost the icon
    };
    HICON icon = ::LoadIconA(NULL, IDI_APPLICATION);
    {
        // The window handle is made up, which does no harm because nothing reaches the shell while
        // the call is replaced.
        CTrayIcon tray((HWND)0x1234, 101, WM_TRAY_NOTIFY, NULL, NULL);
        // Six 4-byte fields and a tip of 64 bytes make 88, which leaves 63 characters and the
        // terminating zero.
        EXPECT_EQ(88u, tray.Record().cbSize);
        EXPECT_STREQ("", tray.Tip());
        EXPECT_TRUE(messages.empty()) << "made without adding";
        std::string longTip(100, 'x');
        // Returns the result of the modify, which fails here, but the new tip is kept in the
        // record all the same.
        EXPECT_FALSE(tray.SetIconAndTip(icon, longTip.c_str()));
        EXPECT_EQ(63u, strlen(tray.Tip()));
        EXPECT_EQ((UINT)(NIF_MESSAGE | NIF_ICON | NIF_TIP), calls.back().uFlags);
        EXPECT_FALSE(tray.SetIconAndTip(icon, ""));
        // An empty tip drops NIF_TIP, so the shell is not asked to change the tip at all.
        EXPECT_EQ((UINT)(NIF_MESSAGE | NIF_ICON), calls.back().uFlags);
        EXPECT_TRUE(tray.Show()) << "modify failed, then added";
        // Two modifies came from SetIconAndTip; Show then tried a third and fell back to an add.
        ASSERT_EQ(4u, messages.size());
        EXPECT_EQ((DWORD)NIM_MODIFY, messages[2]);
        EXPECT_EQ((DWORD)NIM_ADD, messages[3]);
    }
    // The destructor ran at the end of the block above and took the icon away.
    EXPECT_EQ((DWORD)NIM_DELETE, messages.back());
    EXPECT_EQ(0u, calls.back().uCallbackMessage);
    EXPECT_EQ((UINT)NIF_ICON, calls.back().uFlags);
    // Gives the call back to the shell, which the tests below question directly.
    CTrayIcon::s_pfnNotify = NULL;
}

// ---------------------------------------------------------------- the main window's tray

// The icon of (wnd, 101) exists in the notification area: the shell takes a
// modify of it.
bool IconExists(HWND wnd) {
    STrayIconRecord r = {};
    r.cbSize = sizeof r;
    r.hWnd = wnd;
    r.uID = CTrayWnd::kIconId;
    // With no flags the modify changes nothing, so the question leaves the icon as it was.
    r.uFlags = 0;
    // The shorter record is passed under the shell's own type; cbSize tells the shell how much of
    // it is there.
    return ::Shell_NotifyIconA(NIM_MODIFY, reinterpret_cast<PNOTIFYICONDATAA>(&r)) != FALSE;
}

HICON ProgramIcon(UINT id) {
    // LR_SHARED gives the same handle each time for one resource, so tests can compare icons by
    // handle, and nobody has to destroy them.
    return (HICON)::LoadImageA(AfxGetResourceHandle(), MAKEINTRESOURCEA(id), IMAGE_ICON, 16, 16, LR_SHARED);
}

// Without a tray window or an icon the answer is an empty tip, so a comparison fails cleanly
// instead of following a null pointer.
std::string Tip(CMainDlg& dlg) { return dlg.Tray() && dlg.Tray()->Icon() ? dlg.Tray()->Icon()->Tip() : ""; }
HICON TrayIcon(CMainDlg& dlg) { return dlg.Tray() && dlg.Tray()->Icon() ? dlg.Tray()->Icon()->Icon() : NULL; }

// Each test prepares the registry, the contacts and the hot-key file first and opens the window
// afterwards, because the window reads them when it is created.
class TrayTest : public ContactsTest {
protected:
    void SetUp() override {
        ContactsTest::SetUp();
        WriteKey("", "ALWAYS_AUTO_ONLINE", 0, REGROOT_PRODUCT_CU);
        WriteKey("", "AUTO_ONLINE", 0, REGROOT_PRODUCT_CU);
        WriteKey("Window\\MainWindow", "IsMinimized", 1, REGROOT_PRODUCT_CU);
        // The position the first test expects the tray window to take up.
        WriteKey("Window\\TrayWnd", "TrayLeft", 30, REGROOT_PRODUCT_CU);
        WriteKey("Window\\TrayWnd", "TrayTop", 40, REGROOT_PRODUCT_CU);
    }
    // The window is closed before the base fixture is torn down, because its context points into
    // the base's contact list.
    void TearDown() override {
        Close();
        ContactsTest::TearDown();
    }
    // Hands out pointers to the fixture's members, which must outlive the dialog. No session is
    // set, so these tests run without a server. The manager is null unless a test sets m_manager
    // before Open.
    SWindowContext Context() {
        SWindowContext c;
        c.contacts = &m_list;
        c.timers = &m_timers;
        c.windows = &m_windows;
        c.status = &m_status;
        c.ownUid = kUid;
        c.manager = m_manager;
        return c;
    }
    void Open() {
        m_dlg.reset(new CMainDlg(Context()));
        ASSERT_TRUE(m_dlg->Create(CMainDlg::IDD, NULL));
        m_dlg->ShowWindow(SW_SHOW);
        PumpFor(50);
        ASSERT_TRUE(m_dlg->Tray() != NULL && m_dlg->Tray()->m_hWnd != NULL) << "no tray window";
    }
    // May be called twice: a test that closes the window itself leaves nothing for TearDown to do
    // but pump.
    void Close() {
        if (m_dlg && m_dlg->m_hWnd) m_dlg->DestroyWindow();
        m_dlg.reset();
        PumpFor(10);
    }
    // The main window keeps its state in its user data: 0 hidden, 1 shown, 2 minimised.
    int State() { return (int)::GetWindowLongA(m_dlg->m_hWnd, GWL_USERDATA); }
    // Sends what the shell sends for an icon: its id in wParam and the mouse message in lParam.
    // The handler has run when this returns, but work it posted still needs pumping.
    void Click(UINT mouse) { m_dlg->Tray()->SendMessage(WM_TRAY_NOTIFY, CTrayWnd::kIconId, mouse); }
    // Must come before Open, since the keys are registered while the window starts.
    void HotKeysFile(const std::string& text) {
        CString path;
        GetVTXPath(path, VTX_PATH_HOTKEYS);
        ASSERT_FALSE(path.IsEmpty());
        WriteFileText((LPCSTR)path, text);
    }

    STimerService m_timers;
    CWndManager m_windows;
    CTransactionManager* m_manager = NULL;
    BYTE m_status = STATUS_OFFLINE;
    // Declared last, so it would be destroyed before the services it points to.
    std::unique_ptr<CMainDlg> m_dlg;
};

TEST_F(TrayTest, TheHiddenTrayWindowOwnsTheIconWhichShowsTheOwnStatus) {
    Open();
    CTrayWnd* tray = m_dlg->Tray();
    EXPECT_EQ(tray->m_hWnd, ::FindWindowA(CTrayWnd::kClassName, CTrayWnd::kTitle));
    EXPECT_FALSE(tray->IsWindowVisible());
    EXPECT_TRUE(tray->GetExStyle() & WS_EX_TOOLWINDOW);
    EXPECT_FALSE(tray->GetExStyle() & WS_EX_APPWINDOW);
    EXPECT_TRUE(tray->GetExStyle() & WS_EX_TOPMOST);
    CRect r;
    tray->GetWindowRect(&r);
    // The stored corner (30, 40) plus 32 in each direction gives (62, 72).
    EXPECT_EQ(CRect(30, 40, 62, 72), r) << "the stored position, 32 x 32";
    // A window that shows itself hides again.
    tray->ShowWindow(SW_SHOWNA);
    EXPECT_FALSE(tray->IsWindowVisible());
    EXPECT_TRUE(IconExists(tray->m_hWnd)) << "the shell has no icon of the tray window";
    // Status 9 is not a known one and is shown like offline (2), with the same icon and text.
    const struct {
        BYTE status;
        UINT icon;
        UINT text;
    } statuses[] = {{1, 349, 10326}, {3, 377, 10324}, {4, 376, 10325}, {2, 348, 10327}, {9, 348, 10327}};
    for (const auto& s : statuses) {
        m_dlg->ShowStatus(s.status, TRUE);
        EXPECT_EQ(ProgramIcon(s.icon), TrayIcon(*m_dlg)) << (int)s.status;
        EXPECT_EQ(std::string("VTX is ") + (LPCSTR)GetStrByID(s.text, NULL), Tip(*m_dlg)) << (int)s.status;
    }
    // FALSE leaves the tray alone, so icon 348 from the last row stays, although status 1 would
    // show 349.
    m_dlg->ShowStatus(1, FALSE);
    EXPECT_EQ(ProgramIcon(348), TrayIcon(*m_dlg)) << "the status button only";
    // The handle is kept by value, because the tray object goes with the main window in Close.
    HWND trayWnd = tray->m_hWnd;
    // The tray window is moved away from the position SetUp stored, so the values read after Close
    // can only have been written while closing.
    tray->SetWindowPos(NULL, 55, 66, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    Close();
    EXPECT_FALSE(IconExists(trayWnd)) << "the icon outlived the main window";
    unsigned long left = 0, top = 0;
    EXPECT_TRUE(ReadKey("Window\\TrayWnd", "TrayLeft", left, REGROOT_PRODUCT_CU) && left == 55);
    EXPECT_TRUE(ReadKey("Window\\TrayWnd", "TrayTop", top, REGROOT_PRODUCT_CU) && top == 66);
}

TEST_F(TrayTest, APositionBeyondTheScreenBecomes20) {
    // One pixel beyond the width of the screen.
    WriteKey("Window\\TrayWnd", "TrayLeft", ::GetSystemMetrics(SM_CXSCREEN) + 1, REGROOT_PRODUCT_CU);
    // Read as a signed number this is -16, a position above the screen. Each coordinate out of
    // range is replaced by 20.
    WriteKey("Window\\TrayWnd", "TrayTop", 0xFFFFFFF0ul, REGROOT_PRODUCT_CU);
    Open();
    CRect r;
    m_dlg->Tray()->GetWindowRect(&r);
    EXPECT_EQ(CPoint(20, 20), r.TopLeft());
}

TEST_F(TrayTest, TheIconComesBackAfterTheNotificationAreaLostIt) {
    Open();
    HWND tray = m_dlg->Tray()->m_hWnd;
    // A record of the test's own with the same window and id, which is all the shell needs to find
    // the icon and delete it.
    STrayIconRecord r = {sizeof r, tray, CTrayWnd::kIconId};
    // The restart's message puts it back at once.
    ASSERT_TRUE(::Shell_NotifyIconA(NIM_DELETE, reinterpret_cast<PNOTIFYICONDATAA>(&r)));
    ASSERT_FALSE(IconExists(tray));
    // Zero would mean that the message was never registered, and the send below would then prove
    // nothing.
    EXPECT_NE(0u, CMainDlg::s_nTaskbarRestart);
    m_dlg->SendMessage(CMainDlg::s_nTaskbarRestart, 0, 0);
    EXPECT_TRUE(IconExists(tray));
    // Without it, the tray timer does within its period.
    ASSERT_TRUE(::Shell_NotifyIconA(NIM_DELETE, reinterpret_cast<PNOTIFYICONDATAA>(&r)));
    // The timer's message arrives only while messages are pumped, so this wait also drives the
    // repair.
    EXPECT_TRUE(PumpUntil(5000, [&] { return IconExists(tray); })) << "the tray timer did not add the icon again";
}

TEST_F(TrayTest, TheIconShowsTheOldestPendingEventsFramesThenTheStatusAgain) {
    StoreContact(40002, "Work", "Anna*|Anna");
    Open();
    // Sets a known picture first, which must return once the event is cleared.
    m_dlg->ShowStatus(STATUS_OFFLINE, TRUE);
    HICON offline = ProgramIcon(348);
    ASSERT_EQ(offline, TrayIcon(*m_dlg));
    m_dlg->ShowEventIcon(12, 40002, "Work");
    std::vector<HICON> seen;
    EXPECT_TRUE(PumpUntil(10000, [&] {
        HICON now = TrayIcon(*m_dlg);
        // Stores only changes, so three entries mean that the icon changed at least twice.
        if (seen.empty() || seen.back() != now) seen.push_back(now);
        return seen.size() >= 3;
    })) << "the icon does not blink";
    EXPECT_TRUE(IconExists(m_dlg->Tray()->m_hWnd));
    // Takes the uid first and then the kind, the reverse of ShowEventIcon.
    m_dlg->ClearEventIcon(40002, 12);
    EXPECT_EQ(offline, TrayIcon(*m_dlg)) << "the status after the last event";
}

TEST_F(TrayTest, ALeftClickWithNothingPendingBringsBackTheHiddenWindow) {
    Open();
    // The close command only hides the window; state 0 and a dialog that still answers are what
    // the click then works on.
    m_dlg->SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    PumpFor(20);
    ASSERT_FALSE(m_dlg->IsWindowVisible());
    ASSERT_EQ(0, State());
    Click(WM_LBUTTONDOWN);
    Click(WM_MOUSEMOVE);
    PumpFor(20);
    EXPECT_FALSE(m_dlg->IsWindowVisible()) << "only the button's release acts";
    Click(WM_LBUTTONUP);
    PumpFor(20);
    EXPECT_TRUE(m_dlg->IsWindowVisible());
    EXPECT_FALSE(m_dlg->IsIconic());
    EXPECT_EQ(1, State());
    unsigned long stored = 0;
    EXPECT_TRUE(ReadKey("Window\\MainWindow", "IsMinimized", stored, REGROOT_PRODUCT_CU) && stored == 1);
    // The connecting animation is no event to open.
    m_dlg->SendMessage(WM_CLOSE);
    // Leaves an entry that is shown in the tray but has no contact behind it. The click must pass
    // over it and bring back the window, as if nothing were pending.
    m_dlg->ShowEventIcon(CMainDlg::kConnectingIcon, 0, NULL);
    Click(WM_LBUTTONUP);
    PumpFor(20);
    EXPECT_TRUE(m_dlg->IsWindowVisible());
}

TEST_F(TrayTest, ALeftClickWithAWaitingTextOpensItsComposeWindow) {
    ::LoadLibraryA("riched20.dll");
    StoreContact(40002, "Work", "Anna*|Anna");
    Open();
    m_list.OnIncomingItem(new STextMessageRequest(40002, kUid, "EN:waiting", (DWORD)time(NULL), 0xFFFFFFFF), FALSE);
    ContactListItem* entry = m_list.FindUser(40002);
    // m_pPending is declared as something other than a CPtrList, hence the cast before its items
    // are counted.
    ASSERT_TRUE(entry && entry->m_pPending && static_cast<CPtrList*>(entry->m_pPending)->GetCount() == 1);
    DWORD uid = 0;
    int kind = -1;
    m_dlg->GetFirstPendingEvent(&uid, &kind);
    ASSERT_EQ(40002u, uid);
    // Kind 12 is what a waiting text leaves in the event list; the compose window is looked up
    // below under the same kind.
    ASSERT_EQ(12, kind);
    Click(WM_LBUTTONUP);
    PumpFor(50);
    CDialog* compose = m_windows.FindDialog(161, 40002, 12);
    EXPECT_TRUE(compose != NULL) << "no compose window on the waiting text";
    // Opening the window took the text out of the contact's queue, and with it went the pending
    // event.
    EXPECT_EQ(0, (int)static_cast<CPtrList*>(entry->m_pPending)->GetCount());
    EXPECT_TRUE(m_dlg->PendingEvents().empty());
    // The window opened by the click is closed here, while the contact list and the main window it
    // came from still exist.
    m_windows.DestroyAll();
    PumpFor(20);
}

// The shell's tray lives in another process: while the icon's frame is
// handed to it, a click on the icon can come in and open (and so take away)
// the very event whose frame is shown. The blink must not be inside its list
// of events then.
TEST_F(TrayTest, AClickThatComesInWhileTheBlinkUpdatesTheIconOpensTheEventSafely) {
    ::LoadLibraryA("riched20.dll");
    StoreContact(40002, "Work", "Anna*|Anna");
    StoreContact(40004, "Work", "Boris*|Boris");
    Open();
    // This text arrives first, so its event is the oldest: its frame is shown, and the click
    // should open it.
    m_list.OnIncomingItem(new STextMessageRequest(40002, kUid, "EN:first", (DWORD)time(NULL), 0xFFFFFFFF), FALSE);
    m_list.OnIncomingItem(new STextMessageRequest(40004, kUid, "EN:second", (DWORD)time(NULL), 0xFFFFFFFF), FALSE);
    ASSERT_EQ(2u, m_dlg->PendingEvents().size());
    // Static for the same reason as in the icon test: the replacement function cannot capture.
    static CTrayWnd* tray;
    static int clicks;
    tray = m_dlg->Tray();
    clicks = 0;
    // Only the first modify sends a click. Handling that click may update the icon again and come
    // back in here, and the counter keeps it from clicking without end.
    CTrayIcon::s_pfnNotify = [](DWORD message, STrayIconRecord*) {
        // The shell's notification of the click, handled while it is called.
        if (message == NIM_MODIFY && clicks++ == 0) tray->SendMessage(WM_TRAY_NOTIFY, CTrayWnd::kIconId, WM_LBUTTONUP);
        return TRUE;
    };
    // One of these blinks hands over a frame and meets the click while doing so; the blinking must
    // then carry on with a list that has become shorter.
    m_dlg->SendMessage(WM_MAIN_BLINK);
    m_dlg->SendMessage(WM_MAIN_BLINK);
    // The real call is put back before the pumping below, when timers may update the icon again.
    CTrayIcon::s_pfnNotify = NULL;
    PumpFor(50);
    EXPECT_GE(clicks, 1);
    EXPECT_TRUE(m_windows.FindDialog(161, 40002, 12) != NULL) << "the click opened no compose window";
    ASSERT_EQ(1u, m_dlg->PendingEvents().size());
    // Exactly the event that was shown has gone, and the later one is untouched.
    EXPECT_EQ(40004u, m_dlg->PendingEvents().front().uid) << "the other text still waits";
    m_windows.DestroyAll();
    PumpFor(20);
}

TEST_F(TrayTest, ALeftClickWithAWaitingSystemMessageOpensItInTheIncomingWindow) {
    ::LoadLibraryA("riched20.dll");
    CTransactionManager manager;
    // Set before Open, because Context copies the pointer into the dialog.
    m_manager = &manager;
    Open();
    const DWORD kSystem = 1001;
    manager.m_SystemItems.AddTail(new STextMessageRequest(kSystem, kUid, "EN:first", (DWORD)time(NULL), 0xFFFFFFFF));
    manager.m_SystemItems.AddTail(new STextMessageRequest(kSystem, kUid, "EN:second", (DWORD)time(NULL), 0xFFFFFFFF));
    // System messages are marked under uid 1 and not under their sender, 1001; the entry left
    // after the click is checked for the same uid.
    m_dlg->ShowEventIcon(12, 1, NULL);
    Click(WM_LBUTTONUP);
    PumpFor(50);
    EXPECT_EQ(1, m_windows.Count()) << "no incoming window on the system message";
    // One click takes one message: the first is open in the window, and the second stays in the
    // manager's list.
    EXPECT_EQ(1, (int)manager.m_SystemItems.GetCount());
    // The label's entry is marked again for the one still waiting.
    ASSERT_EQ(1u, m_dlg->PendingEvents().size());
    EXPECT_EQ(1u, m_dlg->PendingEvents().front().uid);
    m_windows.DestroyAll();
    PumpFor(20);
    // The dialog must be gone before the local manager leaves scope, since its context points to
    // it. TearDown would be too late.
    Close();
    m_manager = NULL;
}

TEST_F(TrayTest, TheMenusCommandsRestoreMinimiseSetTheStatusAndExit) {
    Open();
    CTrayWnd* tray = m_dlg->Tray();
    // Menu commands are sent straight to the tray window, so the menu itself need not be opened
    // here.
    tray->SendMessage(WM_COMMAND, ID_TRAY_MINIMIZE, 0);
    PumpFor(20);
    EXPECT_TRUE(m_dlg->IsIconic());
    EXPECT_EQ(2, State());
    tray->SendMessage(WM_COMMAND, ID_TRAY_RESTORE, 0);
    PumpFor(20);
    EXPECT_FALSE(m_dlg->IsIconic());
    EXPECT_TRUE(m_dlg->IsWindowVisible());
    EXPECT_EQ(1, State());
    m_dlg->SendMessage(WM_CLOSE);
    tray->SendMessage(WM_COMMAND, ID_TRAY_RESTORE, 0);
    PumpFor(20);
    EXPECT_TRUE(m_dlg->IsWindowVisible()) << "restore from hidden";
    // Busy from the tray: the choice is stored as the next start's status.
    tray->SendMessage(WM_COMMAND, ID_STATUS_BUSY, 0);
    unsigned long last = 0;
    // The status is stored although there is no session to carry it to a server.
    EXPECT_TRUE(ReadKey("Prefs", "Last_status", last, REGROOT_PRODUCT_CU) && last == 4);
    EXPECT_EQ(STATUS_BUSY, m_dlg->m_status.GetStatus());
    // WM_CLOSE to the tray window hides the main window.
    tray->SendMessage(WM_CLOSE);
    PumpFor(20);
    EXPECT_FALSE(m_dlg->IsWindowVisible());
    EXPECT_EQ(0, State());
    // Comes last, because the window takes no further commands once the exit has begun.
    tray->SendMessage(WM_COMMAND, ID_TRAY_EXIT, 0);
    PumpFor(20);
    EXPECT_TRUE(m_dlg->IsExiting());
    EXPECT_FALSE(tray->IsWindowEnabled()) << "the tray answers nothing once the exit runs";
    // The same click brought a hidden window back in an earlier test; during the exit it must do
    // nothing.
    Click(WM_LBUTTONUP);
    PumpFor(20);
    EXPECT_FALSE(m_dlg->IsWindowVisible());
}

TEST_F(TrayTest, TheGlobalHotKeysAreRegisteredAtStartAndActAsTheirTable) {
    // The six defaults as the shortcut page stores them.
    HotKeysFile("0|87|6\na\n1|65|6\nb\n2|68|6\nc\n3|77|6\nd\n4|85|6\ne\n5|83|6\nf\n");
    // Modifiers 6 in the file are Ctrl (2) and Alt (4); the keys are the codes of W, A, D, M, U
    // and S.
    const UINT CA = MOD_CONTROL | MOD_ALT;
    // Unless W is free beforehand, the later probes could be seeing another program's key.
    ASSERT_TRUE(IsFree(CA, 'W'));
    Open();
    ASSERT_TRUE(m_dlg->HotKeys() != NULL);
    EXPECT_EQ(6u, m_dlg->HotKeys()->Registered().size());
    EXPECT_FALSE(IsFree(CA, 'W'));
    EXPECT_FALSE(IsFree(CA, 'S'));
    // 0: shown -> minimised -> shown; hidden -> shown.
    m_dlg->SendMessage(WM_HOTKEY, HOTKEY_SHOW_MAIN, 0);
    PumpFor(20);
    EXPECT_TRUE(m_dlg->IsIconic());
    EXPECT_EQ(2, State());
    m_dlg->SendMessage(WM_HOTKEY, HOTKEY_SHOW_MAIN, 0);
    PumpFor(20);
    EXPECT_FALSE(m_dlg->IsIconic());
    EXPECT_EQ(1, State());
    // 1: the view, only while shown.
    m_dlg->SendMessage(WM_HOTKEY, HOTKEY_VIEW_MODE, 0);
    EXPECT_EQ(VIEW_ONLINE_ONLY, m_dlg->GetViewMode());
    // Starts at 9, which is neither view, so a value left unread cannot pass for the stored one.
    unsigned long view = 9;
    EXPECT_TRUE(ReadKey("", "VIEW_ONLINE", view, REGROOT_PRODUCT_CU) && view == 1);
    m_dlg->SendMessage(WM_HOTKEY, HOTKEY_VIEW_MODE, 0);
    EXPECT_EQ(VIEW_ALL_USERS, m_dlg->GetViewMode());
    m_dlg->SendMessage(WM_CLOSE);
    PumpFor(20);
    m_dlg->SendMessage(WM_HOTKEY, HOTKEY_VIEW_MODE, 0);
    EXPECT_EQ(VIEW_ALL_USERS, m_dlg->GetViewMode()) << "hidden: the view stays";
    // 2: as a left click on the tray icon.
    m_dlg->SendMessage(WM_HOTKEY, HOTKEY_ACTIVATE, 0);
    PumpFor(20);
    EXPECT_TRUE(m_dlg->IsWindowVisible());
    EXPECT_EQ(1, State());
    m_dlg->SendMessage(WM_CLOSE);
    // Sent without pumping after the close: WM_CLOSE has already hidden the window by the time its
    // send returns.
    m_dlg->SendMessage(WM_HOTKEY, HOTKEY_SHOW_MAIN, 0);
    PumpFor(20);
    EXPECT_TRUE(m_dlg->IsWindowVisible());
    EXPECT_EQ(1, State());
    Close();
    // Closing the window must also release its keys, or they would stay taken for the next test
    // and for other programs.
    EXPECT_TRUE(IsFree(CA, 'W')) << "the keys outlived the window";
    EXPECT_TRUE(IsFree(CA, 'S'));
}

TEST_F(TrayTest, AFreshInstallationsEmptyFileRegistersNoKey) {
    HotKeysFile("");
    Open();
    ASSERT_TRUE(m_dlg->HotKeys() != NULL);
    // An empty file counts as loaded and merely holds no entries, unlike a missing one, which
    // fails to load. The built-in defaults are not registered in its place.
    EXPECT_TRUE(m_dlg->HotKeys()->IsLoaded());
    EXPECT_TRUE(m_dlg->HotKeys()->Registered().empty());
}

}  // namespace

namespace {

// What the open tray menu showed, read while it is open, then closed.
struct SeenMenu {
    bool open = false;
    // Menu state flags, where -1 would mean that the menu has no such item.
    UINT restore = 0, minimize = 0, online = 0;
};
SeenMenu g_seen;

// Runs from a timer inside the menu's own message loop, while the click that opened the menu is
// still waiting to return. It reads the item states and then ends the menu, which lets the test go
// on.
void CALLBACK ReadOpenMenu(HWND, UINT, UINT_PTR id, DWORD) {
    // "#32768" is the system's window class for popup menus.
    HWND m = ::FindWindowA("#32768", NULL);
    // Returns with the timer still running, so the next tick looks again until the menu is on the
    // screen.
    if (m == NULL || !::IsWindowVisible(m)) return;
    ::KillTimer(NULL, id);
    // Asks the menu's window for its handle, which the item states are then read from.
    HMENU h = (HMENU)::SendMessageA(m, MN_GETHMENU, 0, 0);
    g_seen.open = h != NULL;
    g_seen.restore = ::GetMenuState(h, ID_TRAY_RESTORE, MF_BYCOMMAND);
    g_seen.minimize = ::GetMenuState(h, ID_TRAY_MINIMIZE, MF_BYCOMMAND);
    g_seen.online = ::GetMenuState(h, ID_STATUS_ONLINE, MF_BYCOMMAND);
    ::EndMenu();
}

TEST_F(TrayTest, TheRightClickMenuGraysWhatDoesNotApplyToTheWindowsState) {
    Open();
    const struct {
        int state;
        bool restoreGrayed, minimizeGrayed;
    } cases[] = {{1, true, false}, {2, false, true}, {0, false, true}};
    for (const auto& c : cases) {
        if (c.state == 1) m_dlg->Tray()->SendMessage(WM_COMMAND, ID_TRAY_RESTORE, 0);
        if (c.state == 2) m_dlg->Tray()->SendMessage(WM_COMMAND, ID_TRAY_MINIMIZE, 0);
        if (c.state == 0) m_dlg->SendMessage(WM_CLOSE);
        PumpFor(20);
        ASSERT_EQ(c.state, State());
        // Forgets the previous round, so a menu that fails to open cannot pass on old results.
        g_seen = SeenMenu();
        // Must be set before the click, because the click does not return while the menu is open.
        // With no window given, the timer's id is chosen by the system and passed to the callback.
        UINT_PTR timer = ::SetTimer(NULL, 0, 50, ReadOpenMenu);
        Click(WM_RBUTTONUP);  // returns once the menu closed
        ::KillTimer(NULL, timer);
        ASSERT_TRUE(g_seen.open) << "no menu for state " << c.state;
        EXPECT_EQ(c.restoreGrayed, (g_seen.restore & MF_GRAYED) != 0) << c.state;
        EXPECT_EQ(c.minimizeGrayed, (g_seen.minimize & MF_GRAYED) != 0) << c.state;
        // GetMenuState returns -1 for an item that is not there, so this only asks that the status
        // commands are part of the menu.
        EXPECT_NE((UINT)-1, g_seen.online) << "no status items";
        EXPECT_EQ(c.state, State()) << "closing the menu changed nothing";
    }
}

}  // namespace
