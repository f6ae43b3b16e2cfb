// Another process of the same prefix looks at the Vantry.exe that the run
// command started: its main dialog is there and answers, the program
// outlives completion messages with made-up pointers posted to its windows,
// and it ends cleanly when its main dialog is closed. Run by run_check.sh.
#include <windows.h>
#include <tlhelp32.h>
#include <psapi.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>

#include "main_pictures.h"
#include <string>
#include <vector>

namespace {

const DWORD kStartLimit = 90000;   // a cold Wine prefix is slow to show the first window
const UINT kMainExit = 0x418;      // the program's own exit request to its main dialog

struct Program {
    DWORD pid = 0;
    HANDLE process = NULL;
    std::string folder;   // where Vantry.exe lives; its own modules come from there
    ~Program() {
        if (process) CloseHandle(process);
    }
};

std::string Lower(std::string s) {
    for (char& c : s) c = (char)tolower((unsigned char)c);
    return s;
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.find_last_of('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

DWORD FindProcess(const char* exe) {
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return 0;
    PROCESSENTRY32 e = {sizeof(e)};
    DWORD pid = 0;
    for (BOOL ok = Process32First(snap, &e); ok && !pid; ok = Process32Next(snap, &e))
        if (Lower(e.szExeFile) == Lower(exe)) pid = e.th32ProcessID;
    CloseHandle(snap);
    return pid;
}

struct Module {
    ULONG_PTR base;
    std::string path;
};

std::vector<Module> Modules(DWORD pid) {
    std::vector<Module> out;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid);
    if (snap == INVALID_HANDLE_VALUE) return out;
    MODULEENTRY32 m = {sizeof(m)};
    for (BOOL ok = Module32First(snap, &m); ok; ok = Module32Next(snap, &m))
        out.push_back({(ULONG_PTR)m.modBaseAddr, m.szExePath});
    CloseHandle(snap);
    return out;
}

bool Attach(Program& p) {
    for (DWORD start = GetTickCount(); GetTickCount() - start < kStartLimit; Sleep(100)) {
        p.pid = FindProcess("Vantry.exe");
        if (p.pid) break;
    }
    if (!p.pid) return false;
    p.process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, p.pid);
    if (!p.process) return false;
    const std::string exe = "\\vantry.exe";
    for (const Module& m : Modules(p.pid)) {
        std::string path = Lower(m.path);
        if (path.size() > exe.size() && path.compare(path.size() - exe.size(), exe.size(), exe) == 0)
            p.folder = FolderOf(path);
    }
    return !p.folder.empty();
}

struct Window {
    HWND wnd;
    std::string cls, title, module;
    bool messageOnly;
};

std::string ClassOf(HWND w) {
    char name[256] = {0};
    GetClassNameA(w, name, sizeof name);
    return name;
}

std::string TitleOf(HWND w) {
    char text[256] = {0};
    GetWindowTextA(w, text, sizeof text);
    return text;
}

DWORD PidOf(HWND w) {
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    return pid;
}

struct Collect {
    DWORD pid;
    std::vector<HWND>* out;
};

BOOL CALLBACK OnTopLevel(HWND w, LPARAM lp) {
    Collect* c = reinterpret_cast<Collect*>(lp);
    if (PidOf(w) == c->pid) c->out->push_back(w);
    return TRUE;
}

// Every top-level and message-only window of the process, with the module
// that made it.
std::vector<Window> WindowsOf(const Program& p) {
    std::vector<HWND> top, messageOnly;
    Collect c = {p.pid, &top};
    EnumWindows(OnTopLevel, (LPARAM)&c);
    for (HWND w = FindWindowExA(HWND_MESSAGE, NULL, NULL, NULL); w; w = FindWindowExA(HWND_MESSAGE, w, NULL, NULL))
        if (PidOf(w) == p.pid) messageOnly.push_back(w);
    std::vector<Module> modules = Modules(p.pid);
    std::vector<Window> out;
    for (int pass = 0; pass < 2; ++pass) {
        for (HWND w : pass ? messageOnly : top) {
            Window info = {w, ClassOf(w), TitleOf(w), std::string(), pass == 1};
            ULONG_PTR instance = (ULONG_PTR)GetWindowLongPtrA(w, GWLP_HINSTANCE);
            for (const Module& m : modules)
                if (m.base == instance) info.module = m.path;
            out.push_back(info);
        }
    }
    return out;
}

// The program's own windows: made by a module from its folder. Windows that
// the system's libraries make in the process (OLE's apartment window, the
// input method's) take these numbers for their own purposes and are no part
// of the program.
// The system's own control classes (the tool tips of the main window's
// buttons) take these numbers as their API, with pointers by design: not the
// program's messages.
bool Own(const Program& p, const Window& w) {
    if (Lower(w.cls) == "tooltips_class32") return false;
    return !w.module.empty() && Lower(FolderOf(w.module)) == p.folder;
}

bool IsMainDialog(const Program& p, HWND w) {
    // The main window's title is the account's uid (the run command's demo account).
    return w && PidOf(w) == p.pid && IsWindowVisible(w) && TitleOf(w) == "40001" && ClassOf(w) == "#32770";
}

HWND WaitForMainDialog(const Program& p, DWORD ms) {
    for (DWORD start = GetTickCount(); GetTickCount() - start < ms; Sleep(100)) {
        for (const Window& w : WindowsOf(p))
            if (IsMainDialog(p, w.wnd)) return w.wnd;
        if (WaitForSingleObject(p.process, 0) == WAIT_OBJECT_0) return NULL;
    }
    return NULL;
}

bool Answers(HWND w) {
    DWORD_PTR result = 0;
    return SendMessageTimeoutA(w, WM_NULL, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, 5000, &result) != 0;
}

bool Running(const Program& p) { return WaitForSingleObject(p.process, 0) == WAIT_TIMEOUT; }

// The user closes the main dialog: the program ends by itself, with 0.
void CloseAndExpectCleanEnd(const Program& p, HWND main) {
    ASSERT_TRUE(PostMessageA(main, WM_CLOSE, 0, 0));
    ASSERT_EQ(WaitForSingleObject(p.process, 30000), WAIT_OBJECT_0) << "the program did not end after WM_CLOSE";
    DWORD code = 1;
    GetExitCodeProcess(p.process, &code);
    EXPECT_EQ(code, 0u);
}

TEST(RunProgram, ShowsItsMainDialogAndEndsCleanly) {
    Program p;
    ASSERT_TRUE(Attach(p)) << "Vantry.exe did not start";
    HWND main = WaitForMainDialog(p, kStartLimit);
    ASSERT_TRUE(main != NULL) << "no main dialog (the program went to another path or has no screen)";
    RECT r = {};
    ASSERT_TRUE(GetWindowRect(main, &r));
    EXPECT_GT(r.right - r.left, 50);
    EXPECT_GT(r.bottom - r.top, 50);
    EXPECT_TRUE(Answers(main));
    CloseAndExpectCleanEnd(p, main);
}

// Completion and notice numbers the program's windows take: WM_USER + a
// request code, the session's, the contact list's and the windows' own.
std::vector<UINT> MessageNumbers() {
    std::vector<UINT> out;
    for (UINT m = WM_USER + 1; m <= WM_USER + 0x7F; ++m) out.push_back(m);
    const UINT extra[] = {0x52C, 0x817, 0x83EE, 0x83F3, 0x8001};
    out.insert(out.end(), extra, extra + sizeof extra / sizeof extra[0]);
    for (UINT m = 0x8064; m <= 0x8071; ++m) out.push_back(m);
    for (UINT m = 0x8436; m <= 0x843F; ++m) out.push_back(m);
    return out;
}

TEST(RunProgram, OutlivesCompletionMessagesWithMadeUpPointers) {
    Program p;
    ASSERT_TRUE(Attach(p)) << "Vantry.exe did not start";
    HWND main = WaitForMainDialog(p, kStartLimit);
    ASSERT_TRUE(main != NULL) << "no main dialog";
    // Let start-up finish making its hidden windows.
    Sleep(1000);

    static char here[64];   // an address that is valid here and means nothing there
    const struct {
        WPARAM wp;
        LPARAM lp;
    } pointers[] = {
        {0x12345678, (LPARAM)0x0BADF00D},
        {0, (LPARAM)0xDEAD0000},
        {0xFFFFFFF0, (LPARAM)0x00001000},
        {(WPARAM)here, (LPARAM)here},
    };
    std::vector<UINT> numbers = MessageNumbers();
    std::vector<Window> reached;
    for (const Window& w : WindowsOf(p)) {
        printf("window %p class \"%s\" title \"%s\"%s module %s: %s\n", (void*)w.wnd, w.cls.c_str(), w.title.c_str(),
               w.messageOnly ? " (message-only)" : "", w.module.empty() ? "?" : w.module.c_str(),
               Own(p, w) ? "posted to" : "left alone");
        if (Own(p, w)) reached.push_back(w);
    }
    ASSERT_GE(reached.size(), 2u) << "the main dialog and the hidden windows were not found";
    size_t posted = 0;
    for (const auto& ptr : pointers) {
        for (const Window& w : reached) {
            for (UINT m : numbers) {
                if (m == kMainExit && w.wnd == main) continue;   // that one asks the program to end
                if (PostMessageA(w.wnd, m, ptr.wp, ptr.lp)) ++posted;
            }
        }
        Sleep(200);
    }
    printf("posted %u messages to %u windows\n", (unsigned)posted, (unsigned)reached.size());
    EXPECT_GT(posted, numbers.size());

    // Alive and answering for a while after: nothing went wrong late.
    for (int i = 0; i < 10; ++i) {
        Sleep(300);
        ASSERT_TRUE(Running(p)) << "Vantry.exe ended after the messages";
        ASSERT_TRUE(IsMainDialog(p, main)) << "the main dialog is gone";
        ASSERT_TRUE(Answers(main)) << "the main dialog does not answer";
    }
    for (const Window& w : reached)
        if (IsWindow(w.wnd)) {
            EXPECT_TRUE(Answers(w.wnd)) << w.cls;
        }
    CloseAndExpectCleanEnd(p, main);
}

// The main dialog's saved place (template 285 = 0x11D) under "Window".
bool SavedMainPos(DWORD* value) {
    HKEY key = NULL;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Orvane\\Vantry\\Window", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    DWORD type = 0, size = sizeof(*value);
    LONG rc = RegQueryValueExA(key, "DialogPos11D", NULL, &type, (BYTE*)value, &size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS && type == REG_DWORD && size == sizeof(*value);
}

const int kMovedX = 310, kMovedY = 170;

// A probe moves the main window and asks the program to end: the place is saved.
TEST(RunProgram, SavesWhereItsMainWindowWasMoved) {
    Program p;
    ASSERT_TRUE(Attach(p)) << "Vantry.exe did not start";
    HWND main = WaitForMainDialog(p, kStartLimit);
    ASSERT_TRUE(main != NULL) << "no main dialog";
    ASSERT_TRUE(SetWindowPos(main, NULL, kMovedX, kMovedY, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE));
    RECT r = {};
    GetWindowRect(main, &r);
    EXPECT_EQ(kMovedX, r.left);
    EXPECT_EQ(kMovedY, r.top);
    ASSERT_TRUE(PostMessageA(main, kMainExit, 0, 0));
    ASSERT_EQ(WaitForSingleObject(p.process, 30000), WAIT_OBJECT_0) << "the program did not end on WM_MAIN_EXIT";
    DWORD code = 1;
    GetExitCodeProcess(p.process, &code);
    EXPECT_EQ(code, 0u);
    DWORD saved = 0;
    ASSERT_TRUE(SavedMainPos(&saved)) << "no DialogPos11D";
    EXPECT_EQ(((DWORD)kMovedY << 16) | (DWORD)kMovedX, saved);
}

// The next start opens there.
TEST(RunProgram, OpensWhereItsMainWindowWasLeft) {
    Program p;
    ASSERT_TRUE(Attach(p)) << "Vantry.exe did not start";
    HWND main = WaitForMainDialog(p, kStartLimit);
    ASSERT_TRUE(main != NULL) << "no main dialog";
    RECT r = {};
    ASSERT_TRUE(GetWindowRect(main, &r));
    EXPECT_EQ(kMovedX, r.left);
    EXPECT_EQ(kMovedY, r.top);
    CloseAndExpectCleanEnd(p, main);
}

size_t CommittedBytes(const Program& p) {
    PROCESS_MEMORY_COUNTERS pmc = {sizeof(pmc)};
    return GetProcessMemoryInfo(p.process, &pmc, sizeof(pmc)) ? pmc.PagefileUsage : 0;
}

// With the stand-in sending an upgrade notice in every status reply (the
// keep-alives included), the program takes them without opening a window,
// ending or growing.
TEST(RunProgram, TakesUpgradeNoticesQuietly) {
    Program p;
    ASSERT_TRUE(Attach(p)) << "Vantry.exe did not start";
    HWND main = WaitForMainDialog(p, kStartLimit);
    ASSERT_TRUE(main != NULL) << "no main dialog";
    const char* env = getenv("VANTRY_SOAK_SECONDS");
    int seconds = env ? atoi(env) : 45;
    if (seconds < 25) seconds = 25;
    Sleep(12000);  // past the login and the first keep-alive
    size_t early = CommittedBytes(p);
    size_t visibleBefore = 0;
    for (const Window& w : WindowsOf(p))
        if (!w.messageOnly && IsWindowVisible(w.wnd)) ++visibleBefore;
    for (int i = 0; i < seconds - 12; ++i) {
        Sleep(1000);
        ASSERT_TRUE(Running(p)) << "Vantry.exe ended";
        size_t visible = 0;
        for (const Window& w : WindowsOf(p))
            if (!w.messageOnly && IsWindowVisible(w.wnd)) ++visible;
        ASSERT_EQ(visibleBefore, visible) << "a window opened";
    }
    size_t late = CommittedBytes(p);
    printf("committed bytes after 12 s: %u, after %d s: %u\n", (unsigned)early, seconds, (unsigned)late);
    EXPECT_LT(late, early + 2 * 1024 * 1024) << "memory grows with the notices";
    ASSERT_TRUE(Answers(main));
    CloseAndExpectCleanEnd(p, main);
}

// ---------------------------------------------------------------- presence against the stand-in
// Phases that presence_check.sh runs in turn while it stops and restarts the
// stand-in; VANTRY_EVENTS is the stand-in's events.log.

std::wstring TextOfW(HWND w) {
    wchar_t text[256] = {0};
    GetWindowTextW(w, text, 256);
    return text;
}

int CountInEvents(const char* what) {
    const char* path = getenv("VANTRY_EVENTS");
    if (!path) return -1;
    FILE* f = fopen(path, "r");
    if (!f) return 0;
    char line[512];
    int n = 0;
    while (fgets(line, sizeof line, f))
        if (strstr(line, what)) ++n;
    fclose(f);
    return n;
}

bool WaitFor(DWORD ms, const std::function<bool()>& done) {
    for (DWORD start = GetTickCount(); GetTickCount() - start < ms; Sleep(100))
        if (done()) return true;
    return done();
}

struct Attached {
    Program p;
    HWND main = NULL;
    HWND text = NULL;
};

void AttachToMain(Attached& a) {
    ASSERT_TRUE(Attach(a.p)) << "Vantry.exe did not start";
    a.main = WaitForMainDialog(a.p, kStartLimit);
    ASSERT_TRUE(a.main != NULL) << "no main dialog titled with the account's uid";
    a.text = GetDlgItem(a.main, 1514);
    ASSERT_TRUE(a.text != NULL) << "no connection text (1514)";
}

const wchar_t kBroken[] = L"Соединение к серверу прервано.";
const wchar_t kCannot[] = L"Не получается соединиться с сервером.";
const wchar_t kConnecting[] = L"Соеденение ...";

TEST(Presence, ConnectsAtStartAndShowsNoConnectionText) {
    DWORD t0 = GetTickCount();
    Attached a;
    AttachToMain(a);
    ASSERT_TRUE(WaitFor(30000, [] { return CountInEvents("login 40001 ") >= 1; })) << "no login at the stand-in";
    EXPECT_TRUE(WaitFor(10000, [&] { return TextOfW(a.text).empty(); }));
    printf("online %lu ms after the checker started\n", (unsigned long)(GetTickCount() - t0));
    // The status button shows the online set: its centre pixel on the screen
    // (PrintWindow copies nothing of another process under Wine).
    COLORREF online = CLR_INVALID;
    for (const MainPicture& pic : kMainBitmaps)
        if (pic.id == 635) online = RGB(pic.red, pic.green, pic.blue);
    HWND status = GetDlgItem(a.main, 1331);
    ASSERT_TRUE(status != NULL);
    EXPECT_TRUE(WaitFor(5000, [&] {
        RECT r;
        GetWindowRect(status, &r);
        HDC screen = GetDC(NULL);
        COLORREF c = GetPixel(screen, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
        ReleaseDC(NULL, screen);
        return c == online;
    })) << "the status button does not show the online set";
}

TEST(Presence, TheStoppedServerShowsTheBrokenConnection) {
    Attached a;
    AttachToMain(a);
    EXPECT_TRUE(WaitFor(90000, [&] { return TextOfW(a.text) == kBroken; }))
        << "the connection text did not become string 683";
}

TEST(Presence, TheReconnectTimerLogsInAgain) {
    Attached a;
    AttachToMain(a);
    // The 30 s timer's tick, at once.
    ASSERT_TRUE(PostMessageA(a.main, WM_TIMER, 4, 0));
    EXPECT_TRUE(WaitFor(40000, [] { return CountInEvents("login 40001 ") >= 2; })) << "no second login";
    EXPECT_TRUE(WaitFor(10000, [&] { return TextOfW(a.text).empty(); }));
}

TEST(Presence, ExitLogsOutAndEndsTheProgram) {
    Attached a;
    AttachToMain(a);
    ASSERT_TRUE(PostMessageA(a.main, kMainExit, 0, 0));
    EXPECT_TRUE(WaitFor(7000, [] { return CountInEvents("logout 40001 ") >= 1; })) << "no logout at the stand-in";
    ASSERT_EQ(WaitForSingleObject(a.p.process, 7000), WAIT_OBJECT_0) << "the program did not end within 7 s";
    DWORD code = 1;
    GetExitCodeProcess(a.p.process, &code);
    EXPECT_EQ(code, 0u);
}

TEST(Presence, WithoutTheServerItSaysItCannotConnect) {
    Attached a;
    AttachToMain(a);
    EXPECT_TRUE(WaitFor(60000, [&] {
        std::wstring t = TextOfW(a.text);
        return t == kCannot;
    })) << "the connection text did not become string 110";
    (void)kConnecting;
    ASSERT_TRUE(PostMessageA(a.main, kMainExit, 0, 0));
    ASSERT_EQ(WaitForSingleObject(a.p.process, 10000), WAIT_OBJECT_0);
}

}  // namespace
