// The about box from the main window's system menu, in process: its version
// text against the program's version resource, the link, the closing keys,
// and the hidden key that starts the monitor tool.
#include "main_window_fixture.h"

#include <tessel.h>

#include <ctype.h>

#include <string>
#include <vector>

#include "command_ids.h"
#include "main/about_dlg.h"

namespace {

// One shell-open request as the box made it. The directory is no argument of the call: it is the
// process's current directory sampled at that moment, so a test can see a change that is undone
// right after.
struct Opened {
    std::string verb, file, directory;
    int show;
};
// Filled by RecordOpen while a box runs; SetUp empties it, and a test with several passes empties
// it again for each pass.
std::vector<Opened> g_opened;

BOOL RecordOpen(HWND, LPCSTR verb, LPCSTR file, int show) {
    char dir[MAX_PATH] = {0};
    ::GetCurrentDirectoryA(MAX_PATH, dir);
    // A std::string must not be built from a null pointer, so a null verb or file is recorded as
    // an empty text.
    g_opened.push_back({verb ? verb : "", file ? file : "", dir, show});
    return TRUE;
}

std::string TextOf(HWND w, int id) {
    // The zeroed buffer makes a missing control read as an empty text.
    char text[512] = {0};
    ::GetDlgItemTextA(w, id, text, sizeof text);
    return text;
}

// A field of this program's own version resource, read here without Quarry.
std::string ResourceField(const char* name) {
    char path[MAX_PATH] = {0};
    ::GetModuleFileNameA(NULL, path, MAX_PATH);
    DWORD handle = 0, size = ::GetFileVersionInfoSizeA(path, &handle);
    // No version resource gives an empty text, which the caller has to tell from a real field.
    if (!size) return "";
    std::vector<BYTE> data(size);
    if (!::GetFileVersionInfoA(path, 0, size, data.data())) return "";
    char* value = NULL;
    UINT len = 0;
    // The block is US English (0409) with the Unicode code page (04b0 is 1200); a field stored
    // under another block is not found.
    std::string query = std::string("\\StringFileInfo\\040904b0\\") + name;
    if (!::VerQueryValueA(data.data(), query.c_str(), (LPVOID*)&value, &len) || !value) return "";
    // The value points into data, so it has to be copied into the returned string before data is
    // destroyed.
    return value;
}

std::string Dotted(std::string v) {
    std::string out;
    for (char c : v)
        if (c == ',') out += '.';
        else if (c != ' ') out += c;
    return out;
}

// Runs the modal box from the test's own thread: RunBox starts a timer and opens the box, the
// box's message loop delivers the timer to Tick, and Tick hands the visible box to the test's
// function once.
class AboutBoxTest : public MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        g_opened.clear();
        CAboutDlg::s_pfnShellOpen = &RecordOpen;
    }
    void TearDown() override {
        // The hook is static and outlives the fixture, so it is taken back here rather than left
        // for the next test.
        CAboutDlg::s_pfnShellOpen = NULL;
        MainWindowFixture::TearDown();
    }
    // The box opened from the system menu; while it runs, inside() gets its
    // window (it must end the box). FALSE when the box never showed.
    bool RunBox(const std::function<void(HWND)>& inside) {
        m_inside = inside;
        m_seen = false;
        // A timer callback gets no user pointer; the static member is how Tick finds the running
        // test.
        s_test = this;
        // The timer must run before the box is opened, because the SendMessage below returns only
        // after the box has ended.
        UINT_PTR timer = ::SetTimer(NULL, 0, 30, &AboutBoxTest::Tick);
        m_dlg->SendMessage(WM_SYSCOMMAND, kCmdAbout, 0);
        ::KillTimer(NULL, timer);
        s_test = NULL;
        return m_seen;
    }
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
        AboutBoxTest* t = s_test;
        if (!t || t->m_seen || !t->m_dlg) return;
        HWND box = t->m_dlg->AboutBox();
        if (!box || !::IsWindowVisible(box)) return;
        // Set before the call, since inside() may pump messages and the next tick would otherwise
        // run it a second time.
        t->m_seen = true;
        t->m_inside(box);
    }
    // Finds only a wrapper already attached to the handle, so the cast holds for the about box's
    // own window and no other.
    CAboutDlg* Box(HWND w) { return static_cast<CAboutDlg*>(CWnd::FromHandlePermanent(w)); }

    std::function<void(HWND)> m_inside;
    bool m_seen = false;
    static AboutBoxTest* s_test;
};
AboutBoxTest* AboutBoxTest::s_test = NULL;

// Posted, not sent: inside() can finish with the box still alive, and the box's loop then handles
// the same command a click on OK makes.
void PressOk(HWND box) { ::PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), (LPARAM)::GetDlgItem(box, IDOK)); }

TEST_F(AboutBoxTest, TheSystemMenuHasTheAboutItem) {
    Open();
    // FALSE asks for the window's current menu; TRUE would reset it to the system's default and
    // lose the added item.
    CMenu* menu = m_dlg->GetSystemMenu(FALSE);
    ASSERT_NE(menu, (CMenu*)NULL);
    CString text;
    ASSERT_GT(menu->GetMenuString(kCmdAbout, text, MF_BYCOMMAND), 0);
    EXPECT_STREQ((LPCSTR)GetStrByID(415, NULL), (LPCSTR)text);
}

// Everything is read while the box lives and compared after it has ended, so a failed check cannot
// leave the modal loop running.
TEST_F(AboutBoxTest, ShowsTheVersionResourcesTextAndTheProductsAddressAndClosesWithOk) {
    Open();
    std::string version, link, title;
    BOOL underlined = FALSE;
    COLORREF color = 0;
    int mode = 0;
    HWND parent = NULL;
    ASSERT_TRUE(RunBox([&](HWND box) {
        version = TextOf(box, IDC_ABOUT_VERSION);
        link = TextOf(box, IDC_ABOUT_LINK);
        char caption[64] = {0};
        ::GetWindowTextA(box, caption, sizeof caption);
        title = caption;
        // A dialog is a popup window, so the main window is its owner and not its parent.
        parent = ::GetWindow(box, GW_OWNER);
        HWND linkWnd = ::GetDlgItem(box, IDC_ABOUT_LINK);
        LOGFONTA lf = {};
        ::GetObjectA((HFONT)::SendMessageA(linkWnd, WM_GETFONT, 0, 0), sizeof lf, &lf);
        underlined = lf.lfUnderline;
        // The colour message is sent with a memory DC of the test's own; the text colour and
        // background mode the box sets can then be read back without painting.
        HDC dc = ::CreateCompatibleDC(NULL);
        ::SendMessageA(box, WM_CTLCOLORSTATIC, (WPARAM)dc, (LPARAM)linkWnd);
        color = ::GetTextColor(dc);
        mode = ::GetBkMode(dc);
        ::DeleteDC(dc);
        PressOk(box);
    }));
    EXPECT_EQ(NULL, m_dlg->AboutBox()) << "the box ended";
    EXPECT_EQ(m_dlg->m_hWnd, parent);
    EXPECT_EQ(std::string((LPCSTR)GetStrByID(415, NULL)), title);
    // Name, then file version . protocol . product version (build date), then copyright and company.
    std::string name = ResourceField("ProductName");
    ASSERT_FALSE(name.empty()) << "the program has a version resource";
    std::string second = Dotted(ResourceField("FileVersion")) + ".2.23." + ResourceField("ProductVersion") + " (";
    std::string third = ")\r\n" + ResourceField("LegalCopyright") + " " + ResourceField("CompanyName");
    // The start and the end are compared separately, because the build date between them is not
    // known here.
    EXPECT_EQ(0u, version.find(name + "\r\n" + second)) << version;
    // Must come before the subtraction below, which would wrap around for a shorter text.
    ASSERT_GE(version.size(), third.size());
    EXPECT_EQ(third, version.substr(version.size() - third.size())) << version;
    EXPECT_EQ(std::string((LPCSTR)CAboutDlg::BuildVersionText()), version);
    EXPECT_EQ(std::string((LPCSTR)GetStrByID(737, NULL)), link);
    EXPECT_FALSE(link.empty());
    EXPECT_TRUE(underlined);
    EXPECT_EQ(CAboutDlg::kLinkColor, color);
    EXPECT_EQ(TRANSPARENT, mode);
}

TEST_F(AboutBoxTest, EscapeClosesIt) {
    Open();
    ASSERT_TRUE(RunBox([&](HWND box) {
        // The key is posted to the focused button so that it passes through the dialog's message
        // loop, where Escape becomes a cancel; a sent key would go straight to the button.
        HWND ok = ::GetDlgItem(box, IDOK);
        ::SetFocus(ok);
        ::PostMessageA(ok, WM_KEYDOWN, VK_ESCAPE, 0);
    }));
    EXPECT_EQ(NULL, m_dlg->AboutBox());
}

TEST_F(AboutBoxTest, AClickOnTheLinkOpensItsAddressAndItsCursorIsTheHand) {
    Open();
    HCURSOR shown = NULL;
    ASSERT_TRUE(RunBox([&](HWND box) {
        RECT r;
        ::GetWindowRect(::GetDlgItem(box, IDC_ABOUT_LINK), &r);
        // Four pixels inside the link's left edge at half its height. The second point is 20
        // pixels below the link, and is clicked first.
        POINT at = {r.left + 4, (r.top + r.bottom) / 2};
        ::SetCursorPos(at.x, at.y);
        ::SendMessageA(box, WM_SETCURSOR, (WPARAM)box, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        shown = ::GetCursor();
        POINT outside = {r.left + 4, r.bottom + 20};
        ::ScreenToClient(box, &at);
        ::ScreenToClient(box, &outside);
        ::SendMessageA(box, WM_LBUTTONUP, 0, MAKELPARAM(outside.x, outside.y));
        ::SendMessageA(box, WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
        PressOk(box);
    }));
    ASSERT_EQ(1u, g_opened.size()) << "only the click on the link opens";
    EXPECT_EQ(std::string((LPCSTR)GetStrByID(737, NULL)), g_opened[0].file);
    EXPECT_EQ(SW_SHOW, g_opened[0].show);
    // LoadCursor gives the same shared handle for a resource already loaded, so the handles
    // themselves can be compared.
    EXPECT_EQ(::LoadCursorA(::GetModuleHandleA(NULL), MAKEINTRESOURCEA(IDC_LINK_CURSOR)), shown);
    EXPECT_TRUE(shown != NULL);
}

// A folder of its own with or without the tool.
std::string ToolFolder(bool withTool) {
    char temp[MAX_PATH] = {0};
    ::GetTempPathA(MAX_PATH, temp);
    std::string folder = std::string(temp) + (withTool ? "vtx_about_tool" : "vtx_about_none");
    ::CreateDirectoryA(folder.c_str(), NULL);
    std::string tool = folder + "\\VTX_Monitore.exe";
    if (withTool) {
        // An empty file is enough: it only has to exist, as RecordOpen starts nothing.
        HANDLE f = ::CreateFileA(tool.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
        if (f != INVALID_HANDLE_VALUE) ::CloseHandle(f);
    } else {
        ::DeleteFileA(tool.c_str());
    }
    return folder;
}

std::string Lower(std::string s) {
    // tolower is undefined for negative values, which a plain char above 127 can be; hence the
    // cast.
    for (char& c : s) c = (char)tolower((unsigned char)c);
    return s;
}

BOOL CALLBACK CountVisible(HWND w, LPARAM p) {
    if (::IsWindowVisible(w)) ++*(size_t*)p;
    return TRUE;
}

size_t CountThreadWindows() {
    size_t n = 0;
    ::EnumThreadWindows(::GetCurrentThreadId(), CountVisible, (LPARAM)&n);
    return n;
}

std::string CurrentDirectory() {
    char dir[MAX_PATH] = {0};
    ::GetCurrentDirectoryA(MAX_PATH, dir);
    return dir;
}

// Uses real keyboard input, since a posted key message would not trigger a registered hot key. The
// eight events mirror each other: 0 to 3 press Ctrl, Alt, Shift and the key, 4 to 7 release the
// key, Shift, Alt and Ctrl.
void PressHiddenKey(UINT key) {
    const WORD keys[4] = {VK_CONTROL, VK_MENU, VK_SHIFT, (WORD)key};
    INPUT in[8] = {};
    for (int i = 0; i < 4; ++i) {
        in[i].type = in[7 - i].type = INPUT_KEYBOARD;
        in[i].ki.wVk = in[7 - i].ki.wVk = keys[i];
        in[7 - i].ki.dwFlags = KEYEVENTF_KEYUP;
    }
    ::SendInput(8, in, sizeof(INPUT));
}

TEST_F(AboutBoxTest, TheHiddenKeyStartsTheMonitorToolFromItsFolderAndF10StandsInForATakenF1) {
    std::string folder = ToolFolder(true);
    std::string before = CurrentDirectory();
    // Never shown; it only owns hot keys that compete with the box's.
    HWND holder = ::CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 1, 1, NULL, NULL, NULL, NULL);
    struct Case {
        bool f1Taken;
        UINT expected;
    } cases[] = {{false, VK_F1}, {true, VK_F10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.f1Taken ? "F1 taken" : "F1 free");
        g_opened.clear();
        // A combination can be registered once in the system, so holding it here makes the box's
        // own try for F1 fail.
        if (c.f1Taken) ASSERT_TRUE(::RegisterHotKey(holder, 1, MOD_ALT | MOD_CONTROL | MOD_SHIFT, VK_F1));
        Open();
        UINT key = 0;
        bool started = false;
        std::string during;
        ASSERT_TRUE(RunBox([&](HWND box) {
            CAboutDlg* dlg = Box(box);
            dlg->m_strToolFolder = folder.c_str();
            key = dlg->HotKey();
            // Another id does nothing; the key itself starts the tool.
            ::SendMessageA(box, WM_HOTKEY, 54, 0);
            started = !g_opened.empty();
            PressHiddenKey(key);
            // The hot key arrives as a queued message, so the queue is pumped until the recorder
            // has an entry. The box is closed even when the wait runs out.
            PumpUntil([] { return !g_opened.empty(); }, 10000);
            PressOk(box);
        }));
        EXPECT_FALSE(started) << "hot key 54 started something";
        EXPECT_EQ(c.expected, key);
        ASSERT_EQ(1u, g_opened.size()) << "the key did not start the tool";
        EXPECT_EQ("Open", g_opened[0].verb);
        EXPECT_EQ(folder + "\\VTX_Monitore.exe", g_opened[0].file);
        EXPECT_EQ(SW_SHOWNORMAL, g_opened[0].show);
        // Windows paths ignore case, and the two may differ only in that.
        EXPECT_EQ(Lower(folder), Lower(g_opened[0].directory)) << "started in its own folder";
        EXPECT_EQ(before, CurrentDirectory()) << "the current directory is given back";
        // The box is gone and so is its key: anyone may take it now.
        EXPECT_TRUE(::RegisterHotKey(holder, 2, MOD_ALT | MOD_CONTROL | MOD_SHIFT, c.expected));
        ::UnregisterHotKey(holder, 2);
        if (c.f1Taken) ::UnregisterHotKey(holder, 1);
        Close();
    }
    ::DestroyWindow(holder);
}

TEST_F(AboutBoxTest, AMissingMonitorToolIsPassedOverInSilence) {
    std::string folder = ToolFolder(false);
    Open();
    size_t windowsBefore = 0, windowsAfter = 0;
    ASSERT_TRUE(RunBox([&](HWND box) {
        Box(box)->m_strToolFolder = folder.c_str();
        windowsBefore = CountThreadWindows();
        ::SendMessageA(box, WM_HOTKEY, CAboutDlg::kHotKeyId, 0);
        // Counted right after the sent message has been handled; a message box left open would
        // make this one larger than the first count.
        windowsAfter = CountThreadWindows();
        PressOk(box);
    }));
    EXPECT_TRUE(g_opened.empty());
    EXPECT_EQ(windowsBefore, windowsAfter) << "a box showed";
}

}  // namespace
