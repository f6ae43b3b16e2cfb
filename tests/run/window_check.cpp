// Another process of the same prefix looks at the Vantry.exe that the run
// command started: its main dialog is there and answers, the program
// outlives completion messages with made-up pointers posted to its windows,
// and it ends cleanly when its main dialog is closed. Run by run_check.sh.
#include <windows.h>
#include <tlhelp32.h>
#include <commctrl.h>
#include <psapi.h>

#include <gtest/gtest.h>

#include "../common/process_find.h"
#include "../common/shot_ask.h"
#include "../../server/src/event_line.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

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

std::string FolderOf(const std::string& path) {
    size_t slash = path.find_last_of('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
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
        std::string path = LowerText(m.path);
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
    if (LowerText(w.cls) == "tooltips_class32") return false;
    return !w.module.empty() && LowerText(FolderOf(w.module)) == p.folder;
}

// The main window's title is the account's uid: the run command's demo
// account, or VANTRY_MAIN_TITLE's (another account of the prefix, a second
// client of a two-client check, a newly registered user).
std::string AccountUid() {
    const char* title = getenv("VANTRY_MAIN_TITLE");
    return title && *title ? title : "40001";
}

bool IsMainDialog(const Program& p, HWND w) {
    return w && PidOf(w) == p.pid && IsWindowVisible(w) && TitleOf(w) == AccountUid() && ClassOf(w) == "#32770";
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

// The user exits (closing only hides the window to the tray): the program
// ends by itself, with 0.
// The program ended by its exit request (or by the message given, such as
// the main menu's exit command), with exit code 0.
void CloseAndExpectCleanEnd(const Program& p, HWND main, UINT message = kMainExit, WPARAM wp = 0) {
    ASSERT_TRUE(PostMessageA(main, message, wp, 0));
    ASSERT_EQ(WaitForSingleObject(p.process, 30000), WAIT_OBJECT_0) << "the program did not end after its exit";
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
    char line[1024];
    int n = 0;
    while (fgets(line, sizeof line, f))
        if (event_line::Starts(line, what)) ++n;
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

// ---------------------------------------------------------------- the tree, read from outside
// The tree control keeps its items in the program's memory: TVM_GETITEMA
// takes a pointer there, so the item block and its text buffer live in a
// page of the program's own, written and read back across the processes.

struct TreeEntry {
    HTREEITEM item;
    bool group;
    std::string text;   // as the program holds it (code page 1251)
    DWORD uid;          // the item's data: the contact's uid, 0 on a group
    int image;
    std::string parent; // the group's text for a contact
};

class RemoteTree {
public:
    enum { kTextMax = 256, kBlock = 4096 };
    RemoteTree(HWND tree, DWORD pid) : m_tree(tree) {
        m_process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
        if (m_process)
            m_block = (BYTE*)VirtualAllocEx(m_process, NULL, kBlock, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    }
    ~RemoteTree() {
        if (m_block) VirtualFreeEx(m_process, m_block, 0, MEM_RELEASE);
        if (m_process) CloseHandle(m_process);
    }
    bool Ready() const { return m_block != NULL; }

    HTREEITEM Next(HTREEITEM item, UINT code) {
        DWORD_PTR r = 0;
        if (!SendMessageTimeoutA(m_tree, TVM_GETNEXTITEM, code, (LPARAM)item, SMTO_ABORTIFHUNG, 5000, &r)) return NULL;
        return (HTREEITEM)r;
    }

    bool Get(HTREEITEM h, TreeEntry* out) {
        TVITEMA item = {};
        item.mask = TVIF_HANDLE | TVIF_TEXT | TVIF_PARAM | TVIF_IMAGE;
        item.hItem = h;
        item.pszText = (LPSTR)(m_block + 512);
        item.cchTextMax = kTextMax;
        char text[kTextMax] = {0};
        SIZE_T n = 0;
        if (!WriteProcessMemory(m_process, m_block + 512, text, sizeof text, &n) ||
            !WriteProcessMemory(m_process, m_block, &item, sizeof item, &n) || n != sizeof item)
            return false;
        DWORD_PTR r = 0;
        if (!SendMessageTimeoutA(m_tree, TVM_GETITEMA, 0, (LPARAM)m_block, SMTO_ABORTIFHUNG, 5000, &r) || !r)
            return false;
        if (!ReadProcessMemory(m_process, m_block, &item, sizeof item, &n) || n != sizeof item) return false;
        // The control may answer with a buffer of its own: read that, bounded.
        if (!ReadProcessMemory(m_process, item.pszText, text, sizeof text - 1, &n)) return false;
        text[sizeof text - 1] = 0;
        out->item = h;
        out->text = text;
        out->uid = (DWORD)item.lParam;
        out->image = item.iImage;
        return true;
    }

    bool Expand(HTREEITEM item) {
        DWORD_PTR r = 0;
        return SendMessageTimeoutA(m_tree, TVM_EXPAND, TVE_EXPAND, (LPARAM)item, SMTO_ABORTIFHUNG, 5000, &r) != 0;
    }

    // The item's rectangle in the tree's client area (its text only).
    bool ItemRect(HTREEITEM item, RECT* out) {
        RECT r = {};
        *reinterpret_cast<HTREEITEM*>(&r) = item;
        SIZE_T n = 0;
        if (!WriteProcessMemory(m_process, m_block, &r, sizeof r, &n)) return false;
        DWORD_PTR ok = 0;
        if (!SendMessageTimeoutA(m_tree, TVM_GETITEMRECT, TRUE, (LPARAM)m_block, SMTO_ABORTIFHUNG, 5000, &ok) || !ok)
            return false;
        return ReadProcessMemory(m_process, m_block, out, sizeof *out, &n) && n == sizeof *out;
    }

    bool Expanded(HTREEITEM item) {
        DWORD_PTR r = 0;
        return SendMessageTimeoutA(m_tree, TVM_GETITEMSTATE, (WPARAM)item, TVIS_EXPANDED, SMTO_ABORTIFHUNG, 5000, &r) &&
               (r & TVIS_EXPANDED);
    }

    // Groups in the tree's order, each followed by its contacts; the
    // children are there whether or not the group is expanded.
    bool All(std::vector<TreeEntry>* out) {
        out->clear();
        int guard = 0;
        for (HTREEITEM g = Next(NULL, TVGN_ROOT); g && guard < 1000; g = Next(g, TVGN_NEXT), ++guard) {
            TreeEntry group;
            if (!Get(g, &group)) return false;
            group.group = true;
            out->push_back(group);
            for (HTREEITEM c = Next(g, TVGN_CHILD); c && guard < 1000; c = Next(c, TVGN_NEXT), ++guard) {
                TreeEntry contact;
                if (!Get(c, &contact)) return false;
                contact.group = false;
                contact.parent = group.text;
                out->push_back(contact);
            }
        }
        return guard < 1000;
    }

private:
    HWND m_tree;
    HANDLE m_process = NULL;
    BYTE* m_block = NULL;
};

std::string Cp1251(const wchar_t* text) {
    char out[512] = {0};
    WideCharToMultiByte(1251, 0, text, -1, out, sizeof out - 1, NULL, NULL);
    return out;
}

const TreeEntry* FindContact(const std::vector<TreeEntry>& tree, DWORD uid) {
    for (const TreeEntry& e : tree)
        if (!e.group && e.uid == uid) return &e;
    return NULL;
}

std::string Describe(const std::vector<TreeEntry>& tree) {
    std::string s;
    for (const TreeEntry& e : tree) {
        char line[400];
        _snprintf(line, sizeof line, "%s\"%s\" uid %lu image %d\n", e.group ? "" : "    ", e.text.c_str(),
                  (unsigned long)e.uid, e.image);
        line[sizeof line - 1] = 0;
        s += line;
    }
    return s;
}

bool ContactImage(RemoteTree& tree, DWORD uid, int image) {
    std::vector<TreeEntry> all;
    if (!tree.All(&all)) return false;
    const TreeEntry* e = FindContact(all, uid);
    return e && e->image == image;
}

// The run command's demo: 40002 "Иван" in "Работа", 40003 "Ольга" in the
// group a contact gets without one; images 1 online, 2 offline, 3 busy,
// 5 an open group.
const DWORD kPeer = 40002, kOther = 40003;
const wchar_t kPeerNick[] = L"Иван";
const wchar_t kOtherNick[] = L"Ольга";
const wchar_t kPeerGroup[] = L"Работа";
const int kImageOnline = 1, kImageOffline = 2, kImageBusy = 3, kImageGroupOpen = 5;

struct Probe {
    Attached a;
    HWND tree = NULL;
    std::unique_ptr<RemoteTree> remote;
};

void AttachToTree(Probe& p) {
    AttachToMain(p.a);
    if (::testing::Test::HasFatalFailure()) return;
    p.tree = GetDlgItem(p.a.main, 1482);
    ASSERT_TRUE(p.tree != NULL) << "no contact tree (1482)";
    ASSERT_EQ("SysTreeView32", ClassOf(p.tree));
    p.remote.reset(new RemoteTree(p.tree, p.a.p.pid));
    ASSERT_TRUE(p.remote->Ready()) << "no block in the program's memory: " << GetLastError();
}

// VANTRY_GROUPS: the groups as the database stores them, in its order, '|'
// between them. Read as Wine hands the environment over (wide), then put
// in the program's code page.
std::vector<std::string> StoredGroups() {
    std::vector<std::string> out;
    wchar_t all[2048] = {0};
    DWORD n = GetEnvironmentVariableW(L"VANTRY_GROUPS", all, 2047);
    if (n == 0 || n >= 2047) return out;
    std::wstring rest = all;
    for (size_t start = 0; start <= rest.size();) {
        size_t bar = rest.find(L'|', start);
        if (bar == std::wstring::npos) bar = rest.size();
        std::wstring name = rest.substr(start, bar - start);
        if (!name.empty()) out.push_back(Cp1251(name.c_str()));
        start = bar + 1;
    }
    return out;
}

// The stand-in's events.log stamps its lines with GetTickCount: the first
// line holding what, 0 when there is none.
DWORD FirstStampInEvents(const char* what) {
    const char* path = getenv("VANTRY_EVENTS");
    FILE* f = path ? fopen(path, "r") : NULL;
    if (!f) return 0;
    char line[1024];
    DWORD stamp = 0;
    while (!stamp && fgets(line, sizeof line, f))
        if (event_line::Starts(line, what)) stamp = strtoul(line, NULL, 10);
    fclose(f);
    return stamp;
}

long long UnixMsNow() {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    ULARGE_INTEGER t;
    t.LowPart = ft.dwLowDateTime;
    t.HighPart = ft.dwHighDateTime;
    return (long long)(t.QuadPart / 10000ULL) - 11644473600000LL;
}

long long ProcessStartMs(HANDLE process) {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    ULARGE_INTEGER t;
    t.LowPart = created.dwLowDateTime;
    t.HighPart = created.dwHighDateTime;
    return (long long)(t.QuadPart / 10000ULL) - 11644473600000LL;
}

std::string RegString(HKEY root, const char* path, const char* name) {
    char value[64] = {0};
    DWORD size = sizeof value - 1, type = 0;
    HKEY key = NULL;
    if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return std::string();
    LONG rc = RegQueryValueExA(key, name, NULL, &type, (BYTE*)value, &size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS && type == REG_SZ ? std::string(value) : std::string();
}

// Started before the program (presence_check.sh waits for VANTRY_READY):
// from the program's start to the tree with the peer online, then the tree
// against the demo's contacts.
TEST(Presence, TheTreeFillsWithTheContactsAndTheirPresence) {
    EXPECT_EQ("N", RegString(HKEY_CURRENT_USER, "Software\\Wine\\X11 Driver", "Decorated"))
        << "the prefix draws Wine's own frames";
    if (const char* ready = getenv("VANTRY_READY")) {
        FILE* f = fopen(ready, "w");
        if (f) fclose(f);
    }
    Probe p;
    ASSERT_TRUE(Attach(p.a.p)) << "Vantry.exe did not start";
    p.a.main = WaitForMainDialog(p.a.p, kStartLimit);
    ASSERT_TRUE(p.a.main != NULL) << "no main dialog titled with the account's uid";
    p.a.text = GetDlgItem(p.a.main, 1514);
    ASSERT_TRUE(p.a.text != NULL);
    p.tree = GetDlgItem(p.a.main, 1482);
    ASSERT_TRUE(p.tree != NULL) << "no contact tree (1482)";
    p.remote.reset(new RemoteTree(p.tree, p.a.p.pid));
    ASSERT_TRUE(p.remote->Ready()) << "no block in the program's memory: " << GetLastError();

    std::vector<TreeEntry> tree;
    bool filled = false;
    DWORD shownTick = GetTickCount(), connectedTick = 0;
    for (DWORD start = GetTickCount(); !filled && GetTickCount() - start < 60000; Sleep(10)) {
        if (!connectedTick && TextOfW(p.a.text).empty()) connectedTick = GetTickCount();
        filled = p.remote->All(&tree) && FindContact(tree, kPeer) && FindContact(tree, kPeer)->image == kImageOnline;
    }
    long long now = UnixMsNow();
    DWORD nowTick = GetTickCount();
    long long created = ProcessStartMs(p.a.p.process);
    printf("tree:\n%s", Describe(tree).c_str());
    ASSERT_TRUE(filled) << "40002 did not come online in the tree within 60 s";
    // The run's launch time (Unix ms), written by presence_check.sh just
    // before it started Vantry.exe.
    long long launch = 0;
    if (const char* file = getenv("VANTRY_LAUNCH_FILE")) {
        if (FILE* f = fopen(file, "r")) {
            char line[64] = {0};
            if (fgets(line, sizeof line, f)) launch = atoll(line);
            fclose(f);
        }
    }
    auto since = [&](long long unixMs) { return (long)(now - unixMs); };
    auto sinceTick = [&](DWORD tick) { return (long)(nowTick - tick); };
    if (launch) printf("tree filled with presence %ld ms after the launch of Vantry.exe\n", since(launch));
    if (created) printf("tree filled with presence %ld ms after the process was made\n", since(created));
    printf("tree filled with presence %ld ms after the main dialog was seen\n", sinceTick(shownTick));
    if (connectedTick) printf("tree filled with presence %ld ms after the connection text went\n", sinceTick(connectedTick));
    if (DWORD login = FirstStampInEvents("login 40001 "))
        printf("tree filled with presence %ld ms after the stand-in logged 40001 in\n", sinceTick(login));
    // A generous bound: the goal is under a second, this only catches a
    // tree that waits for a long timer.
    ASSERT_NE(0, launch) << "no launch time";
    EXPECT_LT(since(launch), 30000);

    // Groups in the stored order, each once.
    std::vector<std::string> groups;
    for (const TreeEntry& e : tree)
        if (e.group) {
            groups.push_back(e.text);
            EXPECT_EQ(0u, e.uid) << e.text;
        }
    std::vector<std::string> stored = StoredGroups();
    ASSERT_FALSE(stored.empty()) << "VANTRY_GROUPS is not set";
    EXPECT_EQ(stored, groups);

    const struct {
        DWORD uid;
        const wchar_t* nick;
        const wchar_t* group;   // NULL: the other group
        int image;
    } want[] = {
        {kPeer, kPeerNick, kPeerGroup, kImageOnline},
        {kOther, kOtherNick, NULL, kImageOffline},
    };
    size_t contacts = 0;
    for (const TreeEntry& e : tree) contacts += e.group ? 0 : 1;
    EXPECT_EQ(2u, contacts);
    for (const auto& w : want) {
        const TreeEntry* e = FindContact(tree, w.uid);
        ASSERT_TRUE(e != NULL) << w.uid << " is not in the tree";
        EXPECT_EQ(Cp1251(w.nick), e->text) << w.uid;
        EXPECT_EQ(w.image, e->image) << w.uid;
        if (w.group)
            EXPECT_EQ(Cp1251(w.group), e->parent) << w.uid;
        else
            EXPECT_NE(Cp1251(kPeerGroup), e->parent) << w.uid;
    }
}

// 40002's own log: the program's account came online in its list.
TEST(Presence, ThePeerSeesTheProgramOnline) {
    const char* path = getenv("VANTRY_PEER_LOG");
    ASSERT_TRUE(path != NULL) << "VANTRY_PEER_LOG is not set";
    auto seen = [path] {
        FILE* f = fopen(path, "r");
        if (!f) return false;
        char line[1024];
        bool online = false;
        while (fgets(line, sizeof line, f))
            if (strstr(line, "view status uid=40001 status=1")) online = true;
        fclose(f);
        return online;
    };
    EXPECT_TRUE(WaitFor(20000, seen)) << "40002's log does not show 40001 online";
}

// presence_check.sh has asked 40002 for busy (status 4): image 3.
TEST(Presence, ThePeerTurnsBusy) {
    Probe p;
    AttachToTree(p);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(WaitFor(20000, [&] { return ContactImage(*p.remote, kPeer, kImageBusy); }))
        << "40002 is not shown busy";
    EXPECT_TRUE(ContactImage(*p.remote, kOther, kImageOffline));
    EXPECT_TRUE(TextOfW(p.a.text).empty());
    // The groups open as a click would open them (and so in the screenshot
    // that follows): the contacts stay as they were.
    std::vector<TreeEntry> tree;
    ASSERT_TRUE(p.remote->All(&tree));
    for (const TreeEntry& e : tree)
        if (e.group) {
            EXPECT_TRUE(p.remote->Expand(e.item));
            EXPECT_TRUE(p.remote->Expanded(e.item)) << e.text;
        }
    EXPECT_TRUE(ContactImage(*p.remote, kPeer, kImageBusy));
    EXPECT_TRUE(ContactImage(*p.remote, kOther, kImageOffline));
    ASSERT_TRUE(p.remote->All(&tree));
    printf("tree with the groups open:\n%s", Describe(tree).c_str());
    // Wine's tree tells its parent of a first expansion even when asked by
    // message: the program gives the open group the open picture.
    for (const TreeEntry& e : tree)
        if (e.group) EXPECT_EQ(kImageGroupOpen, e.image) << e.text;
}

// The connection text as the program holds it, against its string 683 in
// Tessel.dll beside Vantry.exe.
std::string ProgramString(const Program& prog, UINT id) {
    std::string path = prog.folder + "\\tessel.dll";
    HMODULE m = LoadLibraryExA(path.c_str(), NULL, LOAD_LIBRARY_AS_DATAFILE);
    if (!m) return std::string();
    char text[512] = {0};
    LoadStringA(m, id, text, sizeof text);
    FreeLibrary(m);
    return text;
}

std::string TextOfA(HWND w) {
    char text[512] = {0};
    GetWindowTextA(w, text, sizeof text);
    return text;
}

TEST(Presence, TheStoppedServerTakesEveryContactOffline) {
    Probe p;
    AttachToTree(p);
    if (HasFatalFailure()) return;
    std::string broken = ProgramString(p.a.p, 683);
    EXPECT_EQ(Cp1251(kBroken), broken) << "string 683 of Tessel.dll";
    EXPECT_TRUE(WaitFor(30000, [&] { return TextOfA(p.a.text) == broken; }))
        << "the connection text is \"" << TextOfA(p.a.text) << "\"";
    std::vector<TreeEntry> tree;
    EXPECT_TRUE(WaitFor(10000, [&] {
        if (!p.remote->All(&tree)) return false;
        size_t offline = 0, contacts = 0;
        for (const TreeEntry& e : tree)
            if (!e.group) {
                ++contacts;
                offline += e.image == kImageOffline ? 1 : 0;
            }
        return contacts == 2 && offline == contacts;
    })) << Describe(tree);
}

// The stand-in is back: the reconnect timer's own tick logs in again.
TEST(Presence, TheRealReconnectTimerLogsInAgain) {
    Attached a;
    AttachToMain(a);
    if (HasFatalFailure()) return;
    const char* env = getenv("VANTRY_LOGINS");
    int want = env ? atoi(env) : 2;
    EXPECT_TRUE(WaitFor(40000, [want] { return CountInEvents("login 40001 ") >= want; }))
        << "no login number " << want << " within 40 s";
    EXPECT_TRUE(WaitFor(10000, [&] { return TextOfW(a.text).empty(); }));
}

TEST(Presence, ConnectsAtStartAndShowsNoConnectionText) {
    DWORD t0 = GetTickCount();
    Attached a;
    AttachToMain(a);
    ASSERT_TRUE(WaitFor(30000, [] { return CountInEvents("login 40001 ") >= 1; })) << "no login at the stand-in";
    EXPECT_TRUE(WaitFor(10000, [&] { return TextOfW(a.text).empty(); }));
    printf("online %lu ms after the checker started\n", (unsigned long)(GetTickCount() - t0));
    // The status button shows the online set: its probe pixel on the screen
    // (PrintWindow copies nothing of another process under Wine).
    COLORREF online = CLR_INVALID;
    POINT probe = {0, 0};
    for (const MainPicture& pic : kMainBitmaps)
        if (pic.id == 635) {
            online = RGB(pic.red, pic.green, pic.blue);
            probe.x = (LONG)pic.probeX;
            probe.y = (LONG)pic.probeY;
        }
    HWND status = GetDlgItem(a.main, 1331);
    ASSERT_TRUE(status != NULL);
    EXPECT_TRUE(WaitFor(5000, [&] {
        POINT at = probe;
        ClientToScreen(status, &at);
        HDC screen = GetDC(NULL);
        COLORREF c = GetPixel(screen, at.x, at.y);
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
    const char* env = getenv("VANTRY_LOGINS");
    int want = env ? atoi(env) : 2;
    EXPECT_TRUE(WaitFor(40000, [want] { return CountInEvents("login 40001 ") >= want; }))
        << "no login number " << want;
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

// ---------------------------------------------------------------- the history, from outside

// The list is an owner-data list: LVM_GETITEMTEXTA asks the program for the
// cell, which it writes into a buffer of its own memory.
std::string RemoteCell(HANDLE process, BYTE* block, HWND list, int row, int column) {
    LVITEMA item = {};
    item.iSubItem = column;
    item.pszText = (LPSTR)(block + 512);
    item.cchTextMax = 256;
    char text[257] = {0};
    SIZE_T n = 0;
    if (!WriteProcessMemory(process, block + 512, text, 256, &n) || !WriteProcessMemory(process, block, &item, sizeof item, &n))
        return "?";
    DWORD_PTR r = 0;
    if (!SendMessageTimeoutA(list, LVM_GETITEMTEXTA, row, (LPARAM)block, SMTO_ABORTIFHUNG, 5000, &r)) return "?";
    if (!ReadProcessMemory(process, block + 512, text, 256, &n)) return "?";
    return text;
}

std::wstring Wide(const std::string& ansi) {
    wchar_t w[300] = {0};
    MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, w, 299);
    return w;
}

bool IsHistoryWindow(const Window& w) {
    const std::wstring caption = L"История Событий";
    return !w.messageOnly && w.cls == "#32770" && IsWindowVisible(w.wnd) &&
           TextOfW(w.wnd).compare(0, caption.size(), caption) == 0;
}

HWND FindHistoryWindow(const Program& p) {
    for (const Window& w : WindowsOf(p))
        if (IsHistoryWindow(w)) return w.wnd;
    return NULL;
}

int CountHistoryWindows(const Program& p) {
    int n = 0;
    for (const Window& w : WindowsOf(p)) n += IsHistoryWindow(w) ? 1 : 0;
    return n;
}

void ClickHistoryButton(const Attached& a) {
    HWND button = GetDlgItem(a.main, 1330);
    ASSERT_TRUE(button != NULL) << "no history button (1330)";
    DWORD_PTR r = 0;
    ASSERT_TRUE(SendMessageTimeoutA(button, BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 5000, &r));
}

// Before anything is stored: the tool button opens the event history, which
// stays open for what comes.
TEST(RunProgram, OpensItsHistoryWindowFromTheToolButton) {
    Attached a;
    AttachToMain(a);
    ClickHistoryButton(a);
    EXPECT_TRUE(WaitFor(20000, [&] { return FindHistoryWindow(a.p) != NULL; })) << "no history window";
}

// Texts the peer 40002 sent while the history was open are in it: the tool
// button again activates the same window, the peer's text node lists them
// with their times and direction, and the window closes without taking the
// program along.
TEST(RunProgram, ShowsReceivedTextsInItsHistoryWindow) {
    const DWORD kPeer = 40002;
    const int kTexts = 3;
    Attached a;
    AttachToMain(a);
    HWND history = FindHistoryWindow(a.p);
    ASSERT_TRUE(history != NULL) << "the history window did not stay open";
    ClickHistoryButton(a);
    EXPECT_EQ(FindHistoryWindow(a.p), history);
    EXPECT_EQ(CountHistoryWindows(a.p), 1);
    DWORD_PTR r = 0;
    HWND tree = GetDlgItem(history, 1482), list = GetDlgItem(history, 1353);
    ASSERT_TRUE(tree && list);
    RemoteTree remote(tree, a.p.pid);
    ASSERT_TRUE(remote.Ready());
    HTREEITEM texts = NULL;
    std::vector<TreeEntry> users;
    for (HTREEITEM u = remote.Next(NULL, TVGN_ROOT); u && !texts; u = remote.Next(u, TVGN_NEXT)) {
        TreeEntry user;
        ASSERT_TRUE(remote.Get(u, &user));
        users.push_back(user);
        if (user.uid != kPeer) continue;
        for (HTREEITEM k = remote.Next(u, TVGN_CHILD); k; k = remote.Next(k, TVGN_NEXT)) {
            TreeEntry kind;
            ASSERT_TRUE(remote.Get(k, &kind));
            if (kind.uid == 12) texts = k;
        }
    }
    ASSERT_TRUE(texts != NULL) << "no text node under " << kPeer << " (" << users.size() << " users in the tree)";
    ASSERT_TRUE(SendMessageTimeoutA(tree, TVM_SELECTITEM, TVGN_CARET, (LPARAM)texts, SMTO_ABORTIFHUNG, 5000, &r));
    auto count = [&] {
        DWORD_PTR n = 0;
        return SendMessageTimeoutA(list, LVM_GETITEMCOUNT, 0, 0, SMTO_ABORTIFHUNG, 5000, &n) ? (int)n : -1;
    };
    ASSERT_TRUE(WaitFor(10000, [&] { return count() >= kTexts; })) << "the list holds " << count() << " rows";
    EXPECT_EQ(count(), kTexts);
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, a.p.pid);
    ASSERT_TRUE(process != NULL);
    BYTE* block = (BYTE*)VirtualAllocEx(process, NULL, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    ASSERT_TRUE(block != NULL);
    std::string lastDate;
    for (int row = 0; row < kTexts; ++row) {
        SCOPED_TRACE(row);
        std::string date = RemoteCell(process, block, list, row, 0);
        printf("row %d: %s | %ls | %ls\n", row, date.c_str(), Wide(RemoteCell(process, block, list, row, 1)).c_str(),
               Wide(RemoteCell(process, block, list, row, 3)).c_str());
        // "dd/mm/yyyy hh:mm AM", oldest first.
        ASSERT_EQ(date.size(), 19u) << date;
        EXPECT_EQ(date[2], '/');
        EXPECT_EQ(date[5], '/');
        EXPECT_TRUE(date.compare(17, 2, "AM") == 0 || date.compare(17, 2, "PM") == 0) << date;
        EXPECT_EQ(Wide(RemoteCell(process, block, list, row, 1)), L"От");
        EXPECT_EQ(RemoteCell(process, block, list, row, 3), "text-" + std::to_string(row + 1));
        if (!lastDate.empty()) EXPECT_EQ(date.substr(6, 4), lastDate.substr(6, 4));
        lastDate = date;
    }
    VirtualFreeEx(process, block, 0, MEM_RELEASE);
    CloseHandle(process);
    ASSERT_TRUE(PostMessageA(history, WM_CLOSE, 0, 0));
    EXPECT_TRUE(WaitFor(10000, [&] { return !IsWindow(history); })) << "the history window did not close";
    EXPECT_TRUE(Running(a.p));
    CloseAndExpectCleanEnd(a.p, a.main);
}

// ---------------------------------------------------------------- a conversation with the demo peer
// Phases that conversation_check.sh runs in turn beside the program: the
// user double-clicks "Иван", types a Russian text and sends it; the peer
// (its control folder VANTRY_PEER_CONTROL, its log VANTRY_PEER_LOG) answers.

const wchar_t kSent[] = L"Привет, Иван! Как дела? Всё хорошо.";
const wchar_t kAnswer[] = L"Спасибо, отлично!";
const wchar_t kLaterAnswer[] = L"Ты здесь? Напиши, когда будешь.";

// The program's message windows: the compose window holds the status line
// (1104), the incoming window the date line (1079), both the body's place (1534).
HWND FindMessageWindow(const Program& p, UINT marker) {
    for (const Window& w : WindowsOf(p))
        if (!w.messageOnly && IsWindowVisible(w.wnd) && GetDlgItem(w.wnd, 1534) && GetDlgItem(w.wnd, marker))
            return w.wnd;
    return NULL;
}
const UINT kComposeMarker = 1104, kIncomingMarker = 1079;

HWND WaitForMessageWindow(const Program& p, UINT marker, DWORD ms) {
    HWND found = NULL;
    WaitFor(ms, [&] { return (found = FindMessageWindow(p, marker)) != NULL; });
    return found;
}

// The body page (a child dialog) and one of its controls.
HWND PageControl(HWND host, UINT id) {
    for (HWND c = FindWindowExA(host, NULL, "#32770", NULL); c; c = FindWindowExA(host, c, "#32770", NULL))
        if (HWND control = GetDlgItem(c, id)) return control;
    return NULL;
}

std::wstring ControlText(HWND w) {
    wchar_t text[8192] = {0};
    DWORD_PTR n = 0;
    if (!SendMessageTimeoutW(w, WM_GETTEXT, 8192, (LPARAM)text, SMTO_ABORTIFHUNG, 5000, &n)) return std::wstring();
    return text;
}

bool HasText(HWND w, const wchar_t* part) { return ControlText(w).find(part) != std::wstring::npos; }

std::string EnvPath(const char* name) {
    const char* v = getenv(name);
    return v ? v : "";
}

// Lines of the peer's log that hold what (in the code page of the log, 1251).
bool PeerLogHas(const std::string& what) {
    FILE* f = fopen(EnvPath("VANTRY_PEER_LOG").c_str(), "rb");
    if (!f) return false;
    char line[2048];
    bool found = false;
    while (!found && fgets(line, sizeof line, f)) found = strstr(line, what.c_str()) != NULL;
    fclose(f);
    return found;
}

// The peer sends text to the program's account.
bool PeerSays(const wchar_t* text) {
    std::string path = EnvPath("VANTRY_PEER_CONTROL") + "\\say";
    std::string tmp = path + ".tmp";
    FILE* f = fopen(tmp.c_str(), "wb");
    if (!f) return false;
    std::string line = AccountUid() + " EN:" + Cp1251(text);
    fwrite(line.data(), 1, line.size(), f);
    fclose(f);
    // Whole or not at all: the peer reads it as soon as it is there.
    return MoveFileA(tmp.c_str(), path.c_str()) != 0;
}

// The program's main dialog and its open message window of that marker.
HWND AttachToMessageWindow(Attached& a, UINT marker) {
    AttachToMain(a);
    if (::testing::Test::HasFatalFailure()) return NULL;
    HWND w = WaitForMessageWindow(a.p, marker, 5000);
    EXPECT_TRUE(w != NULL) << "no message window with control " << marker;
    return w;
}

// A sum of the screen's pixels in a rectangle (what the user sees there).
unsigned long long PictureSum(int x, int y, int cx, int cy) {
    HDC screen = GetDC(NULL);
    unsigned long long sum = 0;
    for (int j = 0; j < cy; ++j)
        for (int i = 0; i < cx; ++i) sum = sum * 31 + GetPixel(screen, x + i, y + j);
    ReleaseDC(NULL, screen);
    return sum;
}

// A double click on the contact's item, as the user makes it.
void DoubleClickContact(Probe& p, DWORD uid) {
    std::vector<TreeEntry> tree;
    ASSERT_TRUE(WaitFor(60000, [&] {
        return p.remote->All(&tree) && FindContact(tree, uid) && FindContact(tree, uid)->image == kImageOnline;
    })) << "40002 is not online in the tree:\n" << Describe(tree);
    HTREEITEM item = FindContact(tree, uid)->item;
    HTREEITEM group = p.remote->Next(item, TVGN_PARENT);
    if (group && !p.remote->Expanded(group)) ASSERT_TRUE(p.remote->Expand(group));
    RECT r;
    ASSERT_TRUE(p.remote->ItemRect(item, &r));
    POINT at = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(p.tree, &at);
    SetForegroundWindow(p.a.main);
    SetCursorPos(at.x, at.y);
    INPUT clicks[4] = {};
    for (int i = 0; i < 4; ++i) {
        clicks[i].type = INPUT_MOUSE;
        clicks[i].mi.dwFlags = i % 2 ? MOUSEEVENTF_LEFTUP : MOUSEEVENTF_LEFTDOWN;
    }
    ASSERT_EQ(4u, SendInput(4, clicks, sizeof(INPUT)));
}

TEST(Conversation, ADoubleClickOnTheContactOpensHisComposeWindow) {
    Probe p;
    AttachToTree(p);
    if (HasFatalFailure()) return;
    DoubleClickContact(p, kPeer);
    if (HasFatalFailure()) return;
    HWND compose = WaitForMessageWindow(p.a.p, kComposeMarker, 15000);
    ASSERT_TRUE(compose != NULL) << "no compose window after the double click";
    EXPECT_EQ(std::wstring(L"Запрос Сессии с Иван"), TextOfW(compose));
    EXPECT_TRUE(PageControl(compose, 1081) != NULL) << "no input";
    EXPECT_TRUE(PageControl(compose, 1639) != NULL) << "no conversation view";
}

TEST(Conversation, ATypedRussianTextReachesThePeerAndIsShown) {
    Attached a;
    HWND compose = AttachToMessageWindow(a, kComposeMarker);
    if (HasFatalFailure() || compose == NULL) return;
    HWND input = PageControl(compose, 1081), view = PageControl(compose, 1639);
    ASSERT_TRUE(input && view);
    // Typed character by character.
    for (const wchar_t* c = kSent; *c; ++c) {
        DWORD_PTR r = 0;
        ASSERT_TRUE(SendMessageTimeoutW(input, WM_CHAR, *c, 1, SMTO_ABORTIFHUNG, 5000, &r));
    }
    EXPECT_EQ(std::wstring(kSent), ControlText(input));
    HWND send = GetDlgItem(compose, IDOK);
    ASSERT_TRUE(WaitFor(5000, [&] { return IsWindowEnabled(send) != FALSE; })) << "Send stays disabled";
    PostMessageA(send, BM_CLICK, 0, 0);
    EXPECT_TRUE(WaitFor(30000, [] { return PeerLogHas("reads uid=40001 plain=" + Cp1251(kSent) + "\n"); }))
        << "the peer's log does not show the text as typed";
    EXPECT_TRUE(WaitFor(30000, [&] { return HasText(view, kSent); })) << "the sent text is not in the conversation";
    EXPECT_TRUE(WaitFor(5000, [&] { return ControlText(input).empty(); })) << "the input was not cleared";
}

TEST(Conversation, ThePeersAnswerAppearsInTheOpenWindow) {
    Attached a;
    HWND compose = AttachToMessageWindow(a, kComposeMarker);
    if (HasFatalFailure() || compose == NULL) return;
    HWND view = PageControl(compose, 1639);
    ASSERT_TRUE(PeerSays(kAnswer));
    ASSERT_TRUE(WaitFor(30000, [&] { return HasText(view, kAnswer); })) << "the answer is not in the open window";
    std::wstring all = ControlText(view);
    EXPECT_LT(all.find(kSent), all.find(kAnswer)) << "newest last";
    EXPECT_NE(std::wstring::npos, all.find(L"Иван")) << "the answer's header names the peer";
}

// The contact's picture on the screen changes in turn with what waits for
// him (the blink draws over the item, its image stays): a picture, another
// one, and the first again (a window that went away repaints once, never
// back and forth).
void ExpectPeerBlinks(Probe& p, DWORD ms) {
    std::vector<TreeEntry> tree;
    ASSERT_TRUE(p.remote->All(&tree) && FindContact(tree, kPeer));
    RECT r;
    ASSERT_TRUE(p.remote->ItemRect(FindContact(tree, kPeer)->item, &r));
    POINT at = {r.left - 22, r.top};
    ClientToScreen(p.tree, &at);
    std::vector<unsigned long long> seen;
    EXPECT_TRUE(WaitFor(ms, [&] {
        unsigned long long sum = PictureSum(at.x, at.y, 16, 16);
        if (seen.empty() || seen.back() != sum) seen.push_back(sum);
        return seen.size() >= 3 && std::find(seen.begin(), seen.end() - 2, seen.back()) != seen.end() - 2;
    })) << "the contact does not blink (" << seen.size() << " pictures seen)";
}

TEST(Conversation, WithTheWindowClosedTheNextAnswerBlinks) {
    Probe p;
    AttachToTree(p);
    if (HasFatalFailure()) return;
    HWND compose = WaitForMessageWindow(p.a.p, kComposeMarker, 5000);
    ASSERT_TRUE(compose != NULL);
    PostMessageA(GetDlgItem(compose, IDCANCEL), BM_CLICK, 0, 0);
    ASSERT_TRUE(WaitFor(10000, [&] { return !IsWindow(compose); })) << "Close did not close the window";
    ASSERT_TRUE(PeerSays(kLaterAnswer));
    ASSERT_TRUE(WaitFor(30000, [] { return PeerLogHas("said uid=40001 status=0"); })) << "the peer's text did not go";
    ExpectPeerBlinks(p, 30000);
    if (HasFatalFailure()) return;
    EXPECT_EQ(NULL, FindMessageWindow(p.a.p, kComposeMarker)) << "a window opened by itself";
}

TEST(Conversation, ADoubleClickOpensTheWaitingTextInTheIncomingWindow) {
    Probe p;
    AttachToTree(p);
    if (HasFatalFailure()) return;
    DoubleClickContact(p, kPeer);
    if (HasFatalFailure()) return;
    HWND incoming = WaitForMessageWindow(p.a.p, kIncomingMarker, 15000);
    ASSERT_TRUE(incoming != NULL) << "no incoming window after the double click";
    EXPECT_EQ(std::wstring(L"Сообщение от Иван"), TextOfW(incoming));
    EXPECT_EQ(std::wstring(kLaterAnswer), ControlText(PageControl(incoming, 1081)));
    EXPECT_EQ(std::wstring(L"Ответить"), TextOfW(GetDlgItem(incoming, IDOK)));
}

TEST(Conversation, ReplyOpensTheComposeWindowWithTheConversation) {
    Attached a;
    HWND incoming = AttachToMessageWindow(a, kIncomingMarker);
    if (HasFatalFailure() || incoming == NULL) return;
    PostMessageA(GetDlgItem(incoming, IDOK), BM_CLICK, 0, 0);
    HWND compose = WaitForMessageWindow(a.p, kComposeMarker, 15000);
    ASSERT_TRUE(compose != NULL) << "Reply opened no compose window";
    HWND view = PageControl(compose, 1639);
    // The exchange so far, from the history, newest last.
    ASSERT_TRUE(WaitFor(5000, [&] { return HasText(view, kLaterAnswer); })) << ControlText(view).size();
    std::wstring all = ControlText(view);
    size_t sent = all.find(kSent), answer = all.find(kAnswer), later = all.find(kLaterAnswer);
    ASSERT_NE(std::wstring::npos, sent);
    ASSERT_NE(std::wstring::npos, answer);
    EXPECT_LT(sent, answer);
    EXPECT_LT(answer, later);
}

TEST(Conversation, PostponeUnfoldsTheSendLaterPanel) {
    Attached a;
    HWND compose = AttachToMessageWindow(a, kComposeMarker);
    if (HasFatalFailure() || compose == NULL) return;
    RECT before;
    GetWindowRect(compose, &before);
    PostMessageA(GetDlgItem(compose, 1235), BM_CLICK, 0, 0);
    // The caption turns last, after the panel is made and the window has grown.
    ASSERT_TRUE(WaitFor(10000, [&] {
        return PageControl(compose, 1434) != NULL && TextOfW(GetDlgItem(compose, 1235)) == L"Отложить <<";
    })) << "no send-later panel";
    RECT after;
    GetWindowRect(compose, &after);
    EXPECT_GT(after.bottom - after.top, before.bottom - before.top) << "the window did not grow for the panel";
    EXPECT_EQ(std::wstring(L"Отложить <<"), TextOfW(GetDlgItem(compose, 1235)));
}

TEST(Conversation, TheProgramEndsCleanlyWithItsWindowsOpen) {
    Attached a;
    AttachToMain(a);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(PostMessageA(a.main, kMainExit, 0, 0));
    ASSERT_EQ(WaitForSingleObject(a.p.process, 15000), WAIT_OBJECT_0) << "the program did not end within 15 s";
    DWORD code = 1;
    GetExitCodeProcess(a.p.process, &code);
    EXPECT_EQ(code, 0u);
}

// ---------------------------------------------------------------- the main window's menus, from outside
// Phases that menus_check.sh runs in turn; a menu a phase leaves open is in
// the screenshot that follows it.

// The program's open popup menu: its shown window of the menu class.
struct OpenMenuSearch {
    DWORD pid;
    HWND found;
};

BOOL CALLBACK IsOpenMenu(HWND w, LPARAM l) {
    OpenMenuSearch* f = (OpenMenuSearch*)l;
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    char cls[32] = {0};
    GetClassNameA(w, cls, sizeof cls);
    if (pid != f->pid || strcmp(cls, "#32768") != 0 || !IsWindowVisible(w)) return TRUE;
    f->found = w;
    return FALSE;
}

HWND FindOpenMenu(const Program& p) {
    OpenMenuSearch f = {p.pid, NULL};
    EnumWindows(&IsOpenMenu, (LPARAM)&f);
    return f.found;
}

void ClickAt(POINT at, bool right) {
    SetCursorPos(at.x, at.y);
    INPUT clicks[2] = {};
    for (int i = 0; i < 2; ++i) {
        clicks[i].type = INPUT_MOUSE;
        clicks[i].mi.dwFlags = right ? (i ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_RIGHTDOWN)
                                     : (i ? MOUSEEVENTF_LEFTUP : MOUSEEVENTF_LEFTDOWN);
    }
    SendInput(2, clicks, sizeof(INPUT));
}

void PressKey(WORD vk) {
    INPUT keys[2] = {};
    for (int i = 0; i < 2; ++i) {
        keys[i].type = INPUT_KEYBOARD;
        keys[i].ki.wVk = vk;
        keys[i].ki.dwFlags = i ? KEYEVENTF_KEYUP : 0;
    }
    SendInput(2, keys, sizeof(INPUT));
}

// A click on a button of the main dialog opens a menu at its left + 3, bottom + 3.
void ClickMenuButton(Attached& a, UINT id) {
    HWND button = GetDlgItem(a.main, id);
    ASSERT_TRUE(button != NULL) << "no button " << id;
    RECT r;
    GetWindowRect(button, &r);
    SetForegroundWindow(a.main);
    ClickAt({(r.left + r.right) / 2, (r.top + r.bottom) / 2}, false);
    HWND menu = NULL;
    ASSERT_TRUE(WaitFor(10000, [&] { return (menu = FindOpenMenu(a.p)) != NULL; })) << "no menu opened by " << id;
    RECT m;
    GetWindowRect(menu, &m);
    EXPECT_EQ(r.left + 3, m.left) << "menu of " << id;
    EXPECT_EQ(r.bottom + 3, m.top) << "menu of " << id;
}

TEST(Menus, TheMainMenuOpensUnderItsButton) {
    Attached a;
    AttachToMain(a);
    if (HasFatalFailure()) return;
    ClickMenuButton(a, 1007);
}

TEST(Menus, EscapeClosesTheOpenMenu) {
    Attached a;
    AttachToMain(a);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(FindOpenMenu(a.p) != NULL);
    PressKey(VK_ESCAPE);
    EXPECT_TRUE(WaitFor(10000, [&] { return FindOpenMenu(a.p) == NULL; })) << "the menu stays open";
}

TEST(Menus, TheStatusMenuOpensUnderItsButton) {
    Attached a;
    AttachToMain(a);
    if (HasFatalFailure()) return;
    ClickMenuButton(a, 1331);
}

// Its middle item of three: "Занят".
TEST(Menus, BusyFromTheStatusMenuReachesThePeer) {
    Attached a;
    AttachToMain(a);
    if (HasFatalFailure()) return;
    HWND menu = FindOpenMenu(a.p);
    ASSERT_TRUE(menu != NULL);
    RECT m;
    GetWindowRect(menu, &m);
    ClickAt({(m.left + m.right) / 2, (m.top + m.bottom) / 2}, false);
    EXPECT_TRUE(WaitFor(10000, [&] { return FindOpenMenu(a.p) == NULL; })) << "the menu stays open";
    EXPECT_TRUE(WaitFor(30000, [] { return PeerLogHas("view status uid=40001 status=4"); }))
        << "40002's log does not show 40001 busy";
}

TEST(Menus, ARightClickOnTheContactOpensHisMenuThere) {
    Probe p;
    AttachToTree(p);
    if (HasFatalFailure()) return;
    std::vector<TreeEntry> tree;
    ASSERT_TRUE(WaitFor(60000, [&] { return p.remote->All(&tree) && FindContact(tree, kPeer); }))
        << "40002 is not in the tree:\n" << Describe(tree);
    HTREEITEM item = FindContact(tree, kPeer)->item;
    HTREEITEM group = p.remote->Next(item, TVGN_PARENT);
    if (group && !p.remote->Expanded(group)) ASSERT_TRUE(p.remote->Expand(group));
    RECT r;
    ASSERT_TRUE(p.remote->ItemRect(item, &r));
    POINT at = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(p.tree, &at);
    SetForegroundWindow(p.a.main);
    ClickAt(at, true);
    HWND menu = NULL;
    ASSERT_TRUE(WaitFor(10000, [&] { return (menu = FindOpenMenu(p.a.p)) != NULL; })) << "no context menu";
    RECT m;
    GetWindowRect(menu, &m);
    EXPECT_EQ(at.x, m.left);
    EXPECT_EQ(at.y, m.top);
}

// Its first item, "&Сообщение", chosen by the keyboard.
TEST(Menus, TheMessageItemOpensHisComposeWindow) {
    Attached a;
    AttachToMain(a);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(FindOpenMenu(a.p) != NULL);
    PressKey(VK_DOWN);
    PressKey(VK_RETURN);
    HWND compose = WaitForMessageWindow(a.p, kComposeMarker, 15000);
    ASSERT_TRUE(compose != NULL) << "the menu's message item opened no compose window";
    EXPECT_EQ(std::wstring(L"Запрос Сессии с Иван"), TextOfW(compose));
}

}  // namespace

#include "wire/copydata_format.h"

namespace {

// ---------------------------------------------------------------- queries of other processes and the about box
// Run by queries_check.sh: this process asks the running program the four
// WM_COPYDATA queries from a window of its own, sends it malformed ones, and
// opens its about box through the main window's system-menu command.

struct QueryReply {
    bool got = false;
    DWORD tag = 0;
    HWND from = NULL;
    std::vector<BYTE> data;
};
QueryReply g_queryReply;

LRESULT CALLBACK QueryRequesterProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_COPYDATA) {
        // The block is the system's copy, gone when this returns.
        const COPYDATASTRUCT* cds = (const COPYDATASTRUCT*)lp;
        g_queryReply.got = true;
        g_queryReply.tag = (DWORD)cds->dwData;
        g_queryReply.from = (HWND)wp;
        g_queryReply.data.clear();
        if (cds->lpData && cds->cbData) g_queryReply.data.assign((BYTE*)cds->lpData, (BYTE*)cds->lpData + cds->cbData);
        return 1;
    }
    return DefWindowProcA(w, msg, wp, lp);
}

class QueryRequester {
public:
    QueryRequester() {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = QueryRequesterProc;
        wc.hInstance = GetModuleHandleA(NULL);
        wc.lpszClassName = "VantryQueryRequester";
        RegisterClassA(&wc);
        m_wnd = CreateWindowExA(0, wc.lpszClassName, "", WS_POPUP, 0, 0, 1, 1, NULL, NULL, wc.hInstance, NULL);
    }
    ~QueryRequester() {
        if (m_wnd) DestroyWindow(m_wnd);
    }
    HWND Window() const { return m_wnd; }
    // The handler's result (-1 when the send itself failed); the reply, if
    // any, arrives while this waits (no SMTO_BLOCK: sent messages get through).
    LRESULT Ask(HWND main, DWORD tag, DWORD size, const void* data, HWND from) {
        g_queryReply = QueryReply();
        COPYDATASTRUCT cds = {tag, size, const_cast<void*>(data)};
        DWORD_PTR result = 0;
        if (!SendMessageTimeoutA(main, WM_COPYDATA, (WPARAM)from, (LPARAM)&cds, SMTO_ABORTIFHUNG, 10000, &result))
            return -1;
        return (LRESULT)result;
    }
    LRESULT Ask(HWND main, DWORD kind) { return Ask(main, copydata::Tag(kind), 0, NULL, m_wnd); }

private:
    HWND m_wnd = NULL;
};

std::vector<copydata::ContactRecord> RepliedContacts() {
    std::vector<copydata::ContactRecord> out;
    uint32_t n = 0;
    if (!copydata::ReplyCount(copydata::COPYDATA_CONTACTS, (uint32_t)g_queryReply.data.size(), g_queryReply.data.data(), &n))
        return out;
    for (uint32_t i = 0; i < n; ++i) {
        copydata::ContactRecord c;
        memcpy(&c, &g_queryReply.data[4 + i * sizeof c], sizeof c);
        out.push_back(c);
    }
    return out;
}

DWORD RepliedMask() {
    DWORD mask = 0xDEAD;
    if (g_queryReply.data.size() == 4) memcpy(&mask, g_queryReply.data.data(), 4);
    return mask;
}

TEST(Queries, TheFourQueriesAreAnsweredWithTheOnlineContactIvan) {
    Attached a;
    AttachToMain(a);
    if (HasFatalFailure()) return;
    QueryRequester r;
    ASSERT_TRUE(r.Window() != NULL);
    using namespace copydata;

    EXPECT_EQ(1, r.Ask(a.main, COPYDATA_GET_METHODS));
    ASSERT_TRUE(g_queryReply.got) << "no reply to the method query";
    EXPECT_EQ(Tag(COPYDATA_GET_METHODS), g_queryReply.tag);
    EXPECT_EQ(a.main, g_queryReply.from);
    DWORD original = RepliedMask();
    EXPECT_EQ(15u, original) << "all four methods at start";

    const DWORD three = 3;
    EXPECT_EQ(1, r.Ask(a.main, Tag(COPYDATA_SET_METHODS), 4, &three, r.Window()));
    EXPECT_FALSE(g_queryReply.got) << "setting replies nothing";
    r.Ask(a.main, COPYDATA_GET_METHODS);
    EXPECT_EQ(3u, RepliedMask());
    EXPECT_EQ(1, r.Ask(a.main, Tag(COPYDATA_SET_METHODS), 4, &original, r.Window()));
    r.Ask(a.main, COPYDATA_GET_METHODS);
    EXPECT_EQ(original, RepliedMask());

    EXPECT_EQ(1, r.Ask(a.main, COPYDATA_CHANNELS));
    ASSERT_TRUE(g_queryReply.got) << "no reply to the channel query";
    uint32_t n = 0;
    EXPECT_TRUE(ReplyCount(COPYDATA_CHANNELS, (uint32_t)g_queryReply.data.size(), g_queryReply.data.data(), &n));
    EXPECT_GE(n, 1u) << "the connection to the server is open";

    // 40002 "Иван" comes online once the program has logged in.
    const std::string ivan = Cp1251(L"Иван");
    std::vector<ContactRecord> contacts;
    ASSERT_TRUE(WaitFor(60000, [&] {
        if (r.Ask(a.main, COPYDATA_CONTACTS) != 1 || !g_queryReply.got) return false;
        contacts = RepliedContacts();
        for (const ContactRecord& c : contacts)
            if (c.uid == 40002) return true;
        return false;
    })) << "40002 is not in the online list";
    EXPECT_EQ(Tag(COPYDATA_CONTACTS), g_queryReply.tag);
    for (const ContactRecord& c : contacts) {
        SCOPED_TRACE(c.uid);
        EXPECT_NE(2, c.status) << "an offline contact was sent";
        EXPECT_NE(40003u, c.uid) << "40003 never comes online";
        if (c.uid != 40002) continue;
        EXPECT_EQ(ivan, std::string(c.name, strnlen(c.name, sizeof c.name)));
        EXPECT_EQ(1, c.status);
        EXPECT_NE(0u, c.address) << "his address is known";
    }
}

TEST(Queries, MalformedRequestsAreIgnoredAndTheNextQueryIsStillAnswered) {
    Attached a;
    AttachToMain(a);
    if (HasFatalFailure()) return;
    QueryRequester r;
    using namespace copydata;
    const WORD two = 1;
    const DWORD eight[2] = {1, 1};
    std::vector<BYTE> big(4096, 0xA5);
    // Across processes the system copies the block it is given: a length with
    // no block arrives as no block, which a query that reads nothing may
    // have (the in-process tests send the length as it stands).
    struct Case {
        const char* what;
        DWORD tag, size;
        const void* data;
        HWND from;
    } cases[] = {
        {"set, smaller than its value", Tag(COPYDATA_SET_METHODS), 2, &two, r.Window()},
        {"set, 8 bytes", Tag(COPYDATA_SET_METHODS), 8, eight, r.Window()},
        {"set, a length past its value", Tag(COPYDATA_SET_METHODS), (DWORD)big.size(), big.data(), r.Window()},
        {"set, no block", Tag(COPYDATA_SET_METHODS), 4, NULL, r.Window()},
        {"wrong tag", (COPYDATA_MAGIC ^ 0x1230) | COPYDATA_CONTACTS, 0, NULL, r.Window()},
        {"no requester", Tag(COPYDATA_CONTACTS), 0, NULL, NULL},
        {"a requester that is no window", Tag(COPYDATA_CONTACTS), 0, NULL, (HWND)(ULONG_PTR)0x7FFF0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(0, r.Ask(a.main, c.tag, c.size, c.data, c.from));
        EXPECT_FALSE(g_queryReply.got);
        ASSERT_TRUE(Answers(a.main));
    }
    EXPECT_EQ(1, r.Ask(a.main, COPYDATA_GET_METHODS));
    ASSERT_TRUE(g_queryReply.got) << "the valid query after them got no reply";
    EXPECT_EQ(15u, RepliedMask()) << "a malformed request changed the mask";
}

HWND FindAboutBox(const Program& p, HWND main) {
    for (const Window& w : WindowsOf(p))
        if (w.cls == "#32770" && IsWindowVisible(w.wnd) && GetWindow(w.wnd, GW_OWNER) == main &&
            TextOfW(w.wnd) == L"О нас")
            return w.wnd;
    return NULL;
}

TEST(Queries, TheSystemMenusAboutItemShowsTheAboutBox) {
    Attached a;
    AttachToMain(a);
    if (HasFatalFailure()) return;
    // The system menu's item: WM_SYSCOMMAND 0x10 (the main menu's command sends it too).
    ASSERT_TRUE(PostMessageA(a.main, WM_SYSCOMMAND, 0x10, 0));
    HWND box = NULL;
    ASSERT_TRUE(WaitFor(20000, [&] { return (box = FindAboutBox(a.p, a.main)) != NULL; })) << "no about box";
    std::wstring version = TextOfW(GetDlgItem(box, 110));
    EXPECT_EQ(0u, version.find(L"Vantry\r\n1.0.1.1.2.23.2.23 (")) << Cp1251(version.c_str());
    EXPECT_NE(std::wstring::npos, version.find(L"Copyright")) << Cp1251(version.c_str());
    EXPECT_EQ(std::wstring(L"http://www.vantry.example/"), TextOfW(GetDlgItem(box, 1283)));
    SetForegroundWindow(box);
}

TEST(Queries, TheAboutBoxClosesWithOk) {
    Attached a;
    AttachToMain(a);
    if (HasFatalFailure()) return;
    HWND box = FindAboutBox(a.p, a.main);
    ASSERT_TRUE(box != NULL) << "the about box is not open";
    ASSERT_TRUE(PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), (LPARAM)GetDlgItem(box, IDOK)));
    EXPECT_TRUE(WaitFor(10000, [&] { return !IsWindow(box); })) << "the about box stays";
    QueryRequester r;
    EXPECT_EQ(1, r.Ask(a.main, copydata::COPYDATA_GET_METHODS)) << "the main window answers again";
}

}  // namespace

// ---------------------------------------------------------------- the tray, from outside
// The program's tray window (class "VantryMainWindow") owns its icon; the
// shell holds the icon while a modify of (that window, 101) succeeds. Wine
// shows the icons in its own tray windows: the pictures are looked for
// there by their probe colours. Run by tray_check.sh.
#include <shellapi.h>

namespace {

const char kTrayClass[] = "VantryMainWindow";
const UINT kTrayIconId = 101, kTrayNotify = 0x40C;
const UINT kTrayBusy = 32858;  // the tray menu's "Занят"

HWND FindTrayWindow(const Program& p) {
    for (const Window& w : WindowsOf(p))
        if (w.cls == kTrayClass && w.title == "SVantryWindow") return w.wnd;
    return NULL;
}

bool TrayIconExists(HWND tray) {
    NOTIFYICONDATAA r = {};
    r.cbSize = NOTIFYICONDATAA_V1_SIZE;
    r.hWnd = tray;
    r.uID = kTrayIconId;
    return Shell_NotifyIconA(NIM_MODIFY, &r) != FALSE;
}

const MainPicture* IconPicture(unsigned id) {
    for (const MainPicture& m : kMainIcons)
        if (m.id == id) return &m;
    return NULL;
}

// Wine's windows of the notification area: the tray window and the icon
// windows it shows, visible ones only.
struct AreaWindows {
    std::vector<HWND> out;
};
BOOL CALLBACK OnAreaChild(HWND w, LPARAM lp) {
    if (IsWindowVisible(w)) reinterpret_cast<AreaWindows*>(lp)->out.push_back(w);
    return TRUE;
}
BOOL CALLBACK OnAreaTop(HWND w, LPARAM lp) {
    std::string cls = LowerText(ClassOf(w));
    if (IsWindowVisible(w) && (cls.find("tray") != std::string::npos || cls.find("systray") != std::string::npos)) {
        reinterpret_cast<AreaWindows*>(lp)->out.push_back(w);
        EnumChildWindows(w, OnAreaChild, lp);
    }
    return TRUE;
}
std::vector<HWND> NotificationAreaWindows() {
    AreaWindows a;
    EnumWindows(OnAreaTop, (LPARAM)&a);
    return a.out;
}

std::string DescribeArea() {
    std::string s;
    for (HWND w : NotificationAreaWindows()) {
        RECT r;
        GetWindowRect(w, &r);
        char line[300];
        _snprintf(line, sizeof line, "  %p \"%s\" \"%s\" pid %lu (%ld,%ld)-(%ld,%ld)\n", (void*)w, ClassOf(w).c_str(),
                  TitleOf(w).c_str(), (unsigned long)PidOf(w), r.left, r.top, r.right, r.bottom);
        line[sizeof line - 1] = 0;
        s += line;
    }
    return s;
}

// The screen's pixels of a rectangle, top-down, 0x00RRGGBB.
std::vector<DWORD> ScreenPixels(const RECT& r) {
    int w = r.right - r.left, h = r.bottom - r.top;
    std::vector<DWORD> px;
    if (w <= 0 || h <= 0 || w > 4096 || h > 4096) return px;
    HDC screen = GetDC(NULL), mem = CreateCompatibleDC(screen);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = NULL;
    HBITMAP dib = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, NULL, 0);
    if (dib && bits) {
        HGDIOBJ old = SelectObject(mem, dib);
        BitBlt(mem, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
        SelectObject(mem, old);
        px.assign((DWORD*)bits, (DWORD*)bits + w * h);
        for (DWORD& p : px) p &= 0xFFFFFF;
    }
    if (dib) DeleteObject(dib);
    DeleteDC(mem);
    ReleaseDC(NULL, screen);
    return px;
}

// Where the picture's probe block shows in the notification area: the
// picture's top-left corner on the screen.
bool FindPictureInArea(unsigned id, POINT* at) {
    const MainPicture* m = IconPicture(id);
    if (!m) return false;
    DWORD want = ((DWORD)m->red << 16) | ((DWORD)m->green << 8) | m->blue;
    for (HWND w : NotificationAreaWindows()) {
        RECT r;
        GetWindowRect(w, &r);
        std::vector<DWORD> px = ScreenPixels(r);
        int cx = r.right - r.left, cy = r.bottom - r.top;
        if (px.empty()) continue;
        // The shell draws the icon as it is, 16 x 16: its probe pixel keeps its colour.
        for (int y = 0; y < cy; ++y)
            for (int x = 0; x < cx; ++x) {
                if (px[y * cx + x] == want) {
                    at->x = r.left + x - (int)m->probeX;
                    at->y = r.top + y - (int)m->probeY;
                    return true;
                }
            }
    }
    return false;
}

// The pixels of the area's small windows (the icons), for a failure's message.
std::string AreaPixels() {
    std::string s;
    for (HWND w : NotificationAreaWindows()) {
        RECT r;
        GetWindowRect(w, &r);
        if (r.right - r.left > 64 || r.bottom - r.top > 64) continue;
        std::vector<DWORD> px = ScreenPixels(r);
        int cx = r.right - r.left;
        for (size_t i = 0; i < px.size(); ++i) {
            char hex[16];
            _snprintf(hex, sizeof hex, "%06lx%s", (unsigned long)px[i], (int)(i % cx) == cx - 1 ? "\n" : " ");
            hex[sizeof hex - 1] = 0;
            s += hex;
        }
    }
    return s;
}

struct TrayProbe {
    Attached a;
    HWND tray = NULL;
};

void AttachToTray(TrayProbe& t) {
    AttachToMain(t.a);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(WaitFor(10000, [&] { return (t.tray = FindTrayWindow(t.a.p)) != NULL; }))
        << "the program owns no tray window";
}

// The icon's picture in the area, waited for.
bool WaitForPicture(unsigned id, POINT* at, DWORD ms) {
    return WaitFor(ms, [&] { return FindPictureInArea(id, at); });
}

void ClickAt(POINT at, DWORD down, DWORD up) {
    SetCursorPos(at.x, at.y);
    INPUT clicks[2] = {};
    clicks[0].type = clicks[1].type = INPUT_MOUSE;
    clicks[0].mi.dwFlags = down;
    clicks[1].mi.dwFlags = up;
    SendInput(2, clicks, sizeof(INPUT));
}

// The icon's middle on the screen (found by the status picture id).
bool IconMiddle(unsigned id, POINT* middle) {
    POINT at;
    if (!WaitForPicture(id, &at, 20000)) return false;
    middle->x = at.x + 8;
    middle->y = at.y + 8;
    return true;
}

TEST(Tray, TheIconIsThereWithTheOnlinePicture) {
    TrayProbe t;
    AttachToTray(t);
    if (HasFatalFailure()) return;
    EXPECT_FALSE(IsWindowVisible(t.tray)) << "the tray window shows";
    EXPECT_TRUE(GetWindowLongA(t.tray, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
    EXPECT_TRUE(TrayIconExists(t.tray)) << "the shell holds no icon of the tray window";
    printf("the notification area:\n%s", DescribeArea().c_str());
    POINT at;
    EXPECT_TRUE(WaitForPicture(349, &at, 60000)) << "the online picture is not in the notification area:\n"
                                                 << DescribeArea() << AreaPixels();
    if (!HasFailure()) printf("the online picture at (%ld, %ld)\n", at.x, at.y);
}

// A right click on the icon opens the tray menu (closed again by Escape).
TEST(Tray, ARightClickOnTheIconOpensTheTrayMenu) {
    TrayProbe t;
    AttachToTray(t);
    if (HasFatalFailure()) return;
    POINT middle;
    ASSERT_TRUE(IconMiddle(349, &middle)) << DescribeArea();
    ClickAt(middle, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP);
    HWND menu = NULL;
    EXPECT_TRUE(WaitFor(10000, [&] {
        for (const Window& w : WindowsOf(t.a.p))
            if (w.cls == "#32768" && IsWindowVisible(w.wnd)) menu = w.wnd;
        return menu != NULL;
    })) << "no menu after the right click";
    if (const char* shot = getenv("VANTRY_SHOT_NOW")) {
        // The script takes the picture of the open menu while this waits.
        FILE* f = fopen(shot, "w");
        if (f) fclose(f);
        std::string done = std::string(shot) + ".done";
        WaitFor(20000, [&] { return GetFileAttributesA(done.c_str()) != INVALID_FILE_ATTRIBUTES; });
    }
    INPUT esc[2] = {};
    esc[0].type = esc[1].type = INPUT_KEYBOARD;
    esc[0].ki.wVk = esc[1].ki.wVk = VK_ESCAPE;
    esc[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, esc, sizeof(INPUT));
    EXPECT_TRUE(WaitFor(10000, [&] { return !IsWindowVisible(menu); })) << "Escape did not close the menu";
}

// The tray menu's busy: the peer sees it, the icon shows the busy picture.
TEST(Tray, TurningBusyFromTheTrayShowsTheBusyPicture) {
    TrayProbe t;
    AttachToTray(t);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(PostMessageA(t.tray, WM_COMMAND, kTrayBusy, 0));
    EXPECT_TRUE(WaitFor(30000, [] { return PeerLogHas("view status uid=40001 status=4"); }))
        << "the peer does not see the program busy";
    POINT at;
    EXPECT_TRUE(WaitForPicture(376, &at, 30000)) << "no busy picture in the notification area:\n" << DescribeArea();
    POINT online;
    EXPECT_FALSE(FindPictureInArea(349, &online)) << "the online picture is still shown";
}

// Closing hides the main window; a left click on the icon brings it back.
TEST(Tray, ALeftClickOnTheIconBringsBackTheHiddenMainWindow) {
    TrayProbe t;
    AttachToTray(t);
    if (HasFatalFailure()) return;
    POINT middle;
    ASSERT_TRUE(IconMiddle(376, &middle)) << DescribeArea();
    ASSERT_TRUE(PostMessageA(t.a.main, WM_CLOSE, 0, 0));
    ASSERT_TRUE(WaitFor(10000, [&] { return !IsWindowVisible(t.a.main); })) << "closing did not hide the window";
    EXPECT_TRUE(Running(t.a.p)) << "closing ended the program";
    ClickAt(middle, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP);
    EXPECT_TRUE(WaitFor(10000, [&] { return IsWindowVisible(t.a.main) != FALSE; }))
        << "the left click did not bring the main window back";
    EXPECT_FALSE(IsIconic(t.a.main));
}

// The peer's text with no window open: the icon blinks with the text's frames.
TEST(Tray, AWaitingTextBlinksOnTheIcon) {
    TrayProbe t;
    AttachToTray(t);
    if (HasFatalFailure()) return;
    POINT at;
    ASSERT_TRUE(WaitForPicture(376, &at, 20000)) << DescribeArea();
    ASSERT_TRUE(PeerSays(kLaterAnswer));
    ASSERT_TRUE(WaitFor(30000, [] { return PeerLogHas("said uid=40001 status=0"); })) << "the peer's text did not go";
    // A picture, another one, and the first again.
    std::vector<unsigned long long> seen;
    EXPECT_TRUE(WaitFor(30000, [&] {
        unsigned long long sum = PictureSum(at.x, at.y, 16, 16);
        if (seen.empty() || seen.back() != sum) seen.push_back(sum);
        return seen.size() >= 3 && std::find(seen.begin(), seen.end() - 2, seen.back()) != seen.end() - 2;
    })) << "the icon does not blink (" << seen.size() << " pictures seen)";
}

// A left click while the text waits opens it in the compose window.
TEST(Tray, ALeftClickOpensTheWaitingTextInTheComposeWindow) {
    TrayProbe t;
    AttachToTray(t);
    if (HasFatalFailure()) return;
    // The icon blinks, with no status picture: clicked in the middle of
    // Wine's window of the prefix's one icon.
    std::vector<HWND> icons;
    for (HWND w : NotificationAreaWindows())
        if (LowerText(ClassOf(w)).find("tray_icon") != std::string::npos) icons.push_back(w);
    ASSERT_EQ(1u, icons.size()) << DescribeArea();
    RECT r;
    GetWindowRect(icons[0], &r);
    ClickAt(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP);
    HWND compose = WaitForMessageWindow(t.a.p, kComposeMarker, 15000);
    ASSERT_TRUE(compose != NULL) << "the left click opened no compose window";
    HWND view = PageControl(compose, 1639);
    EXPECT_TRUE(WaitFor(10000, [&] { return HasText(view, kLaterAnswer); })) << "the waiting text is not shown";
    // The stored conversation holds it already: shown once.
    std::wstring all = ControlText(view);
    size_t first = all.find(kLaterAnswer);
    EXPECT_EQ(std::wstring::npos, all.find(kLaterAnswer, first + 1)) << "the waiting text is shown twice";
    POINT busy;
    EXPECT_TRUE(WaitForPicture(376, &busy, 10000)) << "the icon does not show the status again";
}

TEST(Tray, TheExitRemovesTheIconAndEndsTheProgram) {
    TrayProbe t;
    AttachToTray(t);
    if (HasFatalFailure()) return;
    HWND tray = t.tray;
    ASSERT_TRUE(PostMessageA(t.a.main, kMainExit, 0, 0));
    ASSERT_EQ(WaitForSingleObject(t.a.p.process, 15000), WAIT_OBJECT_0) << "the program did not end within 15 s";
    DWORD code = 1;
    GetExitCodeProcess(t.a.p.process, &code);
    EXPECT_EQ(code, 0u);
    EXPECT_FALSE(TrayIconExists(tray)) << "the icon outlived the program";
    POINT at;
    EXPECT_FALSE(FindPictureInArea(376, &at)) << DescribeArea();
}

}  // namespace

// ---------------------------------------------------------------- files with the demo peer, from outside
// Phases that files_check.sh runs in turn: the user opens the file window
// for "Иван", pastes a folder the script made (the clipboard holds it as
// the shell's file list), sends it and answers the success box; the peer
// offers a folder of its own, the user opens the offer, chooses the folder
// it goes to and accepts. The script compares the folders. A phase asks
// the script for a screenshot of the moment (VANTRY_SHOT_DIR\NAME.now,
// answered by NAME.done).
#include <shlobj.h>

namespace {

const UINT kFileTree = 1158, kFileList = 1172, kFileProgress = 1797, kFileStatus = 1490, kFileEditor = 1081,
           kFileFolder = 1832, kFileBrowse = 1313, kFileBar = 1799, kFilePaste = 1005;
const UINT kFileButton = 1015;   // the main window's File transfer tool button
const wchar_t kFilesNote[] = L"Вот отчёт за месяц, папки и пустая тоже.";

// The program's memory for what a control's message points to.
class RemoteBlock {
public:
    enum { kSize = 4096 };
    explicit RemoteBlock(DWORD pid) {
        m_process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
        if (m_process)
            m_block = (BYTE*)VirtualAllocEx(m_process, NULL, kSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    }
    ~RemoteBlock() {
        if (m_block) VirtualFreeEx(m_process, m_block, 0, MEM_RELEASE);
        if (m_process) CloseHandle(m_process);
    }
    bool Ready() const { return m_block != NULL; }
    BYTE* At() const { return m_block; }
    bool Put(const void* data, SIZE_T n) {
        SIZE_T done = 0;
        return n <= kSize && WriteProcessMemory(m_process, m_block, data, n, &done) && done == n;
    }
    bool Get(void* data, SIZE_T n) {
        SIZE_T done = 0;
        return n <= kSize && ReadProcessMemory(m_process, m_block, data, n, &done) && done == n;
    }

private:
    HANDLE m_process = NULL;
    BYTE* m_block = NULL;
};

std::wstring EnvWide(const wchar_t* name) {
    wchar_t value[1024] = {0};
    DWORD n = GetEnvironmentVariableW(name, value, 1023);
    return n > 0 && n < 1023 ? std::wstring(value) : std::wstring();
}

// The host window of the file page (the compose or the incoming one).
HWND FindFileWindow(const Program& p, UINT marker) {
    for (const Window& w : WindowsOf(p))
        if (!w.messageOnly && IsWindowVisible(w.wnd) && GetDlgItem(w.wnd, 1534) && GetDlgItem(w.wnd, marker) &&
            PageControl(w.wnd, kFileTree))
            return w.wnd;
    return NULL;
}

HWND WaitForFileWindow(const Program& p, UINT marker, DWORD ms) {
    HWND found = NULL;
    WaitFor(ms, [&] { return (found = FindFileWindow(p, marker)) != NULL; });
    return found;
}

// A real left click in the middle of a window (or of r, in screen coordinates).
void ClickRect(HWND top, const RECT& r) {
    SetForegroundWindow(top);
    ClickAt({(r.left + r.right) / 2, (r.top + r.bottom) / 2}, false);
}

void ClickWindow(HWND top, HWND w) {
    RECT r;
    GetWindowRect(w, &r);
    ClickRect(top, r);
}

// A box the program shows over its window: a dialog it owns with buttons
// from the box's set; ids of the visible ones.
struct Box {
    HWND wnd = NULL;
    std::vector<UINT> buttons;
};

Box FindBox(const Program& p, HWND owner) {
    Box box;
    for (const Window& w : WindowsOf(p)) {
        if (w.messageOnly || w.wnd == owner || w.cls != "#32770" || !IsWindowVisible(w.wnd)) continue;
        if (GetWindow(w.wnd, GW_OWNER) != owner) continue;
        std::vector<UINT> visible;
        for (UINT id = IDOK; id <= IDNO; ++id) {
            HWND b = GetDlgItem(w.wnd, id);
            if (b && IsWindowVisible(b)) visible.push_back(id);
        }
        if (visible.empty() || FindWindowExA(w.wnd, NULL, "SysTreeView32", NULL)) continue;
        box.wnd = w.wnd;
        box.buttons = visible;
    }
    return box;
}

std::string Ids(const std::vector<UINT>& ids) {
    std::string s;
    for (UINT id : ids) s += std::to_string(id) + " ";
    return s;
}

// A text of the program's code page, for this process's messages.
std::string Utf8(const std::string& cp1251) {
    wchar_t wide[1024] = {0};
    char out[3072] = {0};
    MultiByteToWideChar(1251, 0, cp1251.c_str(), -1, wide, 1023);
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, out, sizeof out - 1, NULL, NULL);
    return out;
}

std::string Utf8(const std::wstring& text) { return Utf8(Cp1251(text.c_str())); }

// What the progress bar and the status line showed while the transfer ran.
struct ProgressWatch {
    std::vector<std::pair<std::wstring, int>> seen;   // a status prefix and a position, as they changed
    int Distinct(const std::wstring& stage) const {
        std::vector<int> at;
        for (const auto& s : seen)
            if (s.first == stage && s.second > 0 && std::find(at.begin(), at.end(), s.second) == at.end())
                at.push_back(s.second);
        return (int)at.size();
    }
    bool Advanced(const std::wstring& stage) const {
        int first = -1, last = -1;
        for (const auto& s : seen)
            if (s.first == stage && s.second > 0) {
                if (first < 0) first = s.second;
                last = s.second;
            }
        return Distinct(stage) >= 2 && last > first;
    }
    // A line per run of one stage: how many positions, from where to where.
    std::string Describe() const {
        std::string out;
        for (size_t i = 0; i < seen.size();) {
            size_t j = i;
            while (j + 1 < seen.size() && seen[j + 1].first == seen[i].first) ++j;
            char line[300];
            _snprintf(line, sizeof line, "  \"%s\": %u positions, %d to %d\n", Utf8(seen[i].first).c_str(),
                      (unsigned)(j - i + 1), seen[i].second, seen[j].second);
            line[sizeof line - 1] = 0;
            if (out.size() < 4000) out += line;
            i = j + 1;
        }
        return out;
    }
};

// The status line's words before its first ':' (the stage).
std::wstring Stage(const std::wstring& status) {
    size_t colon = status.find(L':');
    return colon == std::wstring::npos ? status : status.substr(0, colon);
}

// Samples the page's progress bar and status line until a box shows over
// host, ended (when given) holds or ms pass; the first time the stage
// shows past a quarter, the script keeps a screenshot named shot.
Box WatchUntilBox(const Program& p, HWND host, const std::wstring& stage, const char* shot, DWORD ms,
                  ProgressWatch* watch, const std::function<bool()>& ended = nullptr) {
    HWND bar = PageControl(host, kFileProgress), status = PageControl(host, kFileStatus);
    Box box;
    bool shotTaken = false;
    // The bar often, the windows (a costlier look) now and then.
    DWORD lastLook = 0;
    for (DWORD start = GetTickCount(); GetTickCount() - start < ms; Sleep(10)) {
        DWORD_PTR pos = 0;
        if (SendMessageTimeoutA(bar, PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, 5000, &pos)) {
            std::wstring now = Stage(ControlText(status));
            if (watch->seen.empty() || watch->seen.back().first != now || watch->seen.back().second != (int)pos)
                watch->seen.push_back({now, (int)pos});
            if (!shotTaken && now == stage && pos > 256 && pos < 900) {
                shotTaken = true;
                ShotNow(shot);
            }
        }
        if (GetTickCount() - lastLook >= 200) {
            lastLook = GetTickCount();
            if ((box = FindBox(p, host)).wnd != NULL) return box;
            if (ended && ended()) return box;
        }
    }
    return FindBox(p, host);
}

// The page's tree, every folder with its path from the set's root ("a\b").
std::vector<std::string> TreeFolders(RemoteTree& tree) {
    std::vector<std::string> out;
    std::vector<std::pair<HTREEITEM, std::string>> todo;
    for (HTREEITEM r = tree.Next(NULL, TVGN_ROOT); r; r = tree.Next(r, TVGN_NEXT)) todo.push_back({r, ""});
    for (size_t i = 0; i < todo.size() && i < 1000; ++i) {
        for (HTREEITEM c = tree.Next(todo[i].first, TVGN_CHILD); c; c = tree.Next(c, TVGN_NEXT)) {
            TreeEntry e;
            if (!tree.Get(c, &e)) continue;
            std::string path = todo[i].second.empty() ? e.text : todo[i].second + "\\" + e.text;
            out.push_back(path);
            todo.push_back({c, path});
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::string Lines(const std::vector<std::string>& all) {
    std::string s;
    for (const std::string& x : all) s += "  " + Utf8(x) + "\n";
    return s;
}

// VANTRY_FOLDERS_N: the set's folders, '|' between them, as the script made them.
std::vector<std::string> ExpectedFolders(const wchar_t* name) {
    std::vector<std::string> out;
    std::wstring all = EnvWide(name);
    for (size_t start = 0; start < all.size();) {
        size_t bar = all.find(L'|', start);
        if (bar == std::wstring::npos) bar = all.size();
        if (bar > start) out.push_back(Cp1251(all.substr(start, bar - start).c_str()));
        start = bar + 1;
    }
    std::sort(out.begin(), out.end());
    return out;
}

// "N KB in M file(s)": kilobytes as the program counts them (a started
// thousand counts whole), in groups of three.
std::wstring SetStatus(unsigned long long bytes, unsigned files) {
    unsigned long long k = bytes == 0 ? 0 : bytes / 1000 + 1;
    std::string digits = std::to_string(k), grouped;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i != 0 && (digits.size() - i) % 3 == 0) grouped.push_back(',');
        grouped.push_back(digits[i]);
    }
    wchar_t text[96];
    _snwprintf(text, 96, L"%hs KB in %u file(s)", grouped.c_str(), files);
    text[95] = 0;
    return text;
}

struct FileProbe {
    Probe p;
    HWND host = NULL;
};

// The main dialog and the open file window of that marker.
void AttachToFileWindow(FileProbe& f, UINT marker) {
    AttachToTree(f.p);
    if (::testing::Test::HasFatalFailure()) return;
    f.host = WaitForFileWindow(f.p.a.p, marker, 5000);
    ASSERT_TRUE(f.host != NULL) << "no file window with control " << marker;
}

// A click on the contact and one on the File transfer button: the file window.
void OpenFileWindow(Probe& p, HWND* host) {
    std::vector<TreeEntry> tree;
    ASSERT_TRUE(WaitFor(60000, [&] {
        return p.remote->All(&tree) && FindContact(tree, kPeer) && FindContact(tree, kPeer)->image == kImageOnline;
    })) << "40002 is not online in the tree:\n" << Describe(tree);
    HTREEITEM item = FindContact(tree, kPeer)->item;
    HTREEITEM group = p.remote->Next(item, TVGN_PARENT);
    if (group && !p.remote->Expanded(group)) {
        ASSERT_TRUE(p.remote->Expand(group));
    }
    RECT r;
    ASSERT_TRUE(p.remote->ItemRect(item, &r));
    POINT at = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(p.tree, &at);
    SetForegroundWindow(p.a.main);
    ClickAt(at, false);
    ASSERT_TRUE(WaitFor(5000, [&] { return p.remote->Next(NULL, TVGN_CARET) == item; })) << "Иван is not selected";
    HWND button = GetDlgItem(p.a.main, kFileButton);
    ASSERT_TRUE(button != NULL) << "no File transfer button (" << kFileButton << ")";
    ClickWindow(p.a.main, button);
    *host = WaitForFileWindow(p.a.p, kComposeMarker, 15000);
    ASSERT_TRUE(*host != NULL) << "no file window after the File transfer button";
}

// The folder of the variable goes on the clipboard as the shell puts files
// there; the Paste button, pressed with the mouse, adds it; the status line
// shows the size and count of the variables ..._BYTES and ..._FILES.
void PasteFolder(HWND host, DWORD pid, const std::wstring& variable) {
    const std::wstring folder = EnvWide(variable.c_str());
    ASSERT_FALSE(folder.empty()) << "no " << Utf8(variable);
    // The clipboard's owner: a window of this process.
    HWND owner = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, NULL, NULL);
    ASSERT_TRUE(owner != NULL);
    std::unique_ptr<HWND__, BOOL(WINAPI*)(HWND)> ownerGoes(owner, DestroyWindow);
    const SIZE_T bytes = sizeof(DROPFILES) + (folder.size() + 2) * sizeof(wchar_t);
    HGLOBAL global = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    ASSERT_TRUE(global != NULL);
    DROPFILES* drop = (DROPFILES*)GlobalLock(global);
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = TRUE;
    memcpy((BYTE*)drop + sizeof(DROPFILES), folder.c_str(), folder.size() * sizeof(wchar_t));
    GlobalUnlock(global);
    ASSERT_TRUE(WaitFor(5000, [&] { return OpenClipboard(owner) != FALSE; })) << "the clipboard stays open";
    EmptyClipboard();
    const bool set = SetClipboardData(CF_HDROP, global) != NULL;
    CloseClipboard();
    ASSERT_TRUE(set) << "no file list on the clipboard: " << GetLastError();

    HWND bar = PageControl(host, kFileBar);
    ASSERT_TRUE(bar != NULL);
    DWORD_PTR enabled = 0;
    ASSERT_TRUE(WaitFor(10000, [&] {
        return SendMessageTimeoutA(bar, TB_ISBUTTONENABLED, kFilePaste, 0, SMTO_ABORTIFHUNG, 5000, &enabled) && enabled;
    })) << "Paste stays disabled with files on the clipboard";
    DWORD_PTR index = 0;
    ASSERT_TRUE(SendMessageTimeoutA(bar, TB_COMMANDTOINDEX, kFilePaste, 0, SMTO_ABORTIFHUNG, 5000, &index));
    RemoteBlock block(pid);
    ASSERT_TRUE(block.Ready());
    RECT r = {};
    DWORD_PTR ok = 0;
    ASSERT_TRUE(block.Put(&r, sizeof r));
    ASSERT_TRUE(SendMessageTimeoutA(bar, TB_GETITEMRECT, index, (LPARAM)block.At(), SMTO_ABORTIFHUNG, 5000, &ok) && ok);
    ASSERT_TRUE(block.Get(&r, sizeof r));
    MapWindowPoints(bar, NULL, (POINT*)&r, 2);
    ClickRect(host, r);

    const std::wstring want = SetStatus(_wcstoui64(EnvWide((variable + L"_BYTES").c_str()).c_str(), NULL, 10),
                                        wcstoul(EnvWide((variable + L"_FILES").c_str()).c_str(), NULL, 10));
    HWND status = PageControl(host, kFileStatus);
    EXPECT_TRUE(WaitFor(60000, [&] { return ControlText(status) == want; }))
        << "status \"" << Utf8(ControlText(status)) << "\", not \"" << Utf8(want) << "\"";
    EXPECT_TRUE(WaitFor(5000, [&] { return IsWindowEnabled(GetDlgItem(host, IDOK)) != FALSE; }))
        << "Send stays disabled";
}

// The note typed into the page's editor as the keys would bring it.
void TypeNote(HWND host) {
    HWND editor = PageControl(host, kFileEditor);
    ASSERT_TRUE(editor != NULL);
    for (const wchar_t* c = kFilesNote; *c; ++c) {
        DWORD_PTR r = 0;
        ASSERT_TRUE(SendMessageTimeoutW(editor, WM_CHAR, *c, 1, SMTO_ABORTIFHUNG, 5000, &r));
    }
    EXPECT_EQ(std::wstring(kFilesNote), ControlText(editor));
}

TEST(Files, TheFileTransferButtonOpensTheFileWindowForTheSelectedContact) {
    Probe p;
    AttachToTree(p);
    if (HasFatalFailure()) return;
    HWND host = NULL;
    OpenFileWindow(p, &host);
    if (HasFatalFailure()) return;
    EXPECT_EQ(std::wstring(L"Запрос Передачи файла к Иван"), TextOfW(host));
    EXPECT_EQ(std::wstring(L"Отправить"), TextOfW(GetDlgItem(host, IDOK)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(host, IDOK))) << "Send is enabled with nothing to send";
    HWND bar = PageControl(host, kFileBar);
    ASSERT_TRUE(bar != NULL) << "no file tool bar (" << kFileBar << ")";
    DWORD_PTR buttons = 0;
    SendMessageTimeoutA(bar, TB_BUTTONCOUNT, 0, 0, SMTO_ABORTIFHUNG, 5000, &buttons);
    EXPECT_EQ(6u, buttons);
    EXPECT_FALSE(IsWindowVisible(PageControl(host, kFileFolder))) << "the receiving side's folder shows";
    EXPECT_TRUE(WaitFor(5000, [&] { return ControlText(PageControl(host, kFileStatus)).find(L"0 KB in 0 file(s)") == 0; }))
        << "status: " << Utf8(ControlText(PageControl(host, kFileStatus)));
}

// The folder VANTRY_SEND_SET, pasted: its folders show in the page's tree.
TEST(Files, PasteAddsTheCopiedFolderToTheSet) {
    FileProbe f;
    AttachToFileWindow(f, kComposeMarker);
    if (HasFatalFailure()) return;
    PasteFolder(f.host, f.p.a.p.pid, L"VANTRY_SEND_SET");
    if (HasFatalFailure()) return;
    RemoteTree tree(PageControl(f.host, kFileTree), f.p.a.p.pid);
    ASSERT_TRUE(tree.Ready());
    std::vector<std::string> folders = TreeFolders(tree), expected = ExpectedFolders(L"VANTRY_SEND_FOLDERS");
    EXPECT_EQ(expected, folders) << "the tree shows:\n" << Lines(folders) << "the set has:\n" << Lines(expected);
}

// A typed note and Send: the set goes to the peer with the progress bar
// moving; the success box closes with OK, and the window with it.
TEST(Files, SendCarriesTheSetToThePeerWithProgress) {
    FileProbe f;
    AttachToFileWindow(f, kComposeMarker);
    if (HasFatalFailure()) return;
    TypeNote(f.host);
    if (HasFatalFailure()) return;
    HWND send = GetDlgItem(f.host, IDOK);
    ASSERT_TRUE(IsWindowEnabled(send)) << "Send is disabled";
    const DWORD began = GetTickCount();
    ClickWindow(f.host, send);
    ProgressWatch watch;
    Box box = WatchUntilBox(f.p.a.p, f.host, L"Sending files", "files-sending", 600000, &watch);
    printf("the box came after %lu ms; the progress seen:\n%s", (unsigned long)(GetTickCount() - began),
           watch.Describe().c_str());
    ASSERT_TRUE(box.wnd != NULL) << "no box after Send; the host's status: "
                                 << Utf8(ControlText(GetDlgItem(f.host, kComposeMarker)));
    EXPECT_TRUE(watch.Advanced(L"Compressing")) << "the progress did not move while the package was made";
    EXPECT_TRUE(watch.Advanced(L"Sending files")) << "the progress did not move while the files went";
    EXPECT_EQ(std::string("1 "), Ids(box.buttons)) << "not the success box (OK alone)";
    EXPECT_EQ(Cp1251(L"Успешно завершено."), ProgramString(f.p.a.p, 759)) << "string 759 of Tessel.dll";
    EXPECT_TRUE(WaitFor(30000, [] { return PeerLogHas("files received result=0"); })) << "the peer took no set";
    ShotNow("files-sent-box");
    ClickWindow(box.wnd, GetDlgItem(box.wnd, IDOK));
    EXPECT_TRUE(WaitFor(10000, [&] { return !IsWindow(box.wnd); })) << "OK did not close the box";
    EXPECT_TRUE(WaitFor(10000, [&] { return !IsWindow(f.host); })) << "the file window stays after the success";
}

// The peer's offer (the script wrote its sendfiles control file): the
// contact blinks, a double click opens the offer with its tree.
TEST(Files, ThePeersOfferBlinksAndOpensWithItsTree) {
    Probe p;
    AttachToTree(p);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitFor(30000, [] { return PeerLogHas("control sendfiles\n"); })) << "the peer took no sendfiles";
    ExpectPeerBlinks(p, 60000);
    if (HasFatalFailure()) return;
    EXPECT_EQ(NULL, FindFileWindow(p.a.p, kIncomingMarker)) << "the offer opened by itself";
    ShotNow("files-offer-blinking");
    DoubleClickContact(p, kPeer);
    if (HasFatalFailure()) return;
    HWND host = WaitForFileWindow(p.a.p, kIncomingMarker, 15000);
    ASSERT_TRUE(host != NULL) << "no incoming file window after the double click";
    EXPECT_EQ(std::wstring(L"Запрос Передачи файла от Иван"), TextOfW(host));
    EXPECT_EQ(std::wstring(L"Принять"), TextOfW(GetDlgItem(host, IDOK)));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(host, IDOK))) << "Accept is disabled";
    EXPECT_EQ(NULL, PageControl(host, kFileBar)) << "the receiving side has the sender's tool bar";
    EXPECT_EQ(std::wstring(L"files"), ControlText(PageControl(host, kFileEditor)));
    RemoteTree remote(PageControl(host, kFileTree), p.a.p.pid);
    ASSERT_TRUE(remote.Ready());
    std::vector<std::string> folders, expected = ExpectedFolders(L"VANTRY_OFFER_FOLDERS");
    EXPECT_TRUE(WaitFor(5000, [&] { return (folders = TreeFolders(remote)) == expected; }))
        << "the tree shows:\n" << Lines(folders) << "the offer has:\n" << Lines(expected);
    // The account's own folder for what the contact sends.
    std::wstring folder = ControlText(PageControl(host, kFileFolder));
    printf("the folder line: %s\n", Utf8(folder).c_str());
    EXPECT_NE(std::wstring::npos, folder.find(L"40002")) << "the folder line is not the contact's receive folder";
    EXPECT_TRUE(IsWindowVisible(PageControl(host, kFileBrowse)));
}

// The browse button's folder dialog over the window, driven with the mouse
// and the keys: "(C:)" and then the folder VANTRY_RECEIVE_NAME in it.
HWND FindBrowseDialog(const Program& p, HWND host) {
    for (const Window& w : WindowsOf(p))
        if (!w.messageOnly && GetWindow(w.wnd, GW_OWNER) == host && w.cls == "#32770" && IsWindowVisible(w.wnd) &&
            FindWindowExA(w.wnd, NULL, "SysTreeView32", NULL))
            return w.wnd;
    return NULL;
}

// The items of the browse tree, a line each in the tree's order, for the failure text.
void DescribeItems(RemoteTree& tree, HTREEITEM first, int depth, int* budget, std::string* out) {
    for (HTREEITEM i = first; i && *budget > 0; i = tree.Next(i, TVGN_NEXT), --*budget) {
        TreeEntry e;
        if (!tree.Get(i, &e)) continue;
        *out += std::string(2 * depth + 2, ' ') + Utf8(e.text) + (tree.Expanded(i) ? " (open)" : "") + "\n";
        DescribeItems(tree, tree.Next(i, TVGN_CHILD), depth + 1, budget, out);
    }
}

std::string DescribeShown(RemoteTree& tree) {
    std::string out;
    int budget = 300;
    DescribeItems(tree, tree.Next(NULL, TVGN_ROOT), 0, &budget, &out);
    return out;
}

// The shown item whose text holds part (in the code page of the program).
HTREEITEM FindShown(RemoteTree& tree, const std::string& part) {
    std::vector<HTREEITEM> todo;
    for (HTREEITEM r = tree.Next(NULL, TVGN_ROOT); r; r = tree.Next(r, TVGN_NEXT)) todo.push_back(r);
    for (size_t i = 0; i < todo.size() && i < 1000; ++i) {
        TreeEntry e;
        if (tree.Get(todo[i], &e) && e.text.find(part) != std::string::npos) return todo[i];
        if (tree.Expanded(todo[i]))
            for (HTREEITEM c = tree.Next(todo[i], TVGN_CHILD); c; c = tree.Next(c, TVGN_NEXT)) todo.push_back(c);
    }
    return NULL;
}

// A click on the item (it scrolls into view first, as the user would scroll).
bool ClickItem(HWND dialog, HWND treeWnd, RemoteTree& tree, HTREEITEM item) {
    DWORD_PTR r = 0;
    SendMessageTimeoutA(treeWnd, TVM_ENSUREVISIBLE, 0, (LPARAM)item, SMTO_ABORTIFHUNG, 5000, &r);
    RECT rect;
    if (!tree.ItemRect(item, &rect)) return false;
    POINT at = {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    ClientToScreen(treeWnd, &at);
    SetForegroundWindow(dialog);
    ClickAt(at, false);
    return WaitFor(5000, [&] { return tree.Next(NULL, TVGN_CARET) == item; });
}

TEST(Files, BrowseChoosesTheFolderTheFilesGoTo) {
    FileProbe f;
    AttachToFileWindow(f, kIncomingMarker);
    if (HasFatalFailure()) return;
    const std::string name = Cp1251(EnvWide(L"VANTRY_RECEIVE_NAME").c_str());
    ASSERT_FALSE(name.empty()) << "no VANTRY_RECEIVE_NAME";
    ClickWindow(f.host, PageControl(f.host, kFileBrowse));
    HWND dialog = NULL;
    ASSERT_TRUE(WaitFor(15000, [&] { return (dialog = FindBrowseDialog(f.p.a.p, f.host)) != NULL; }))
        << "no folder dialog after Browse";
    HWND treeWnd = FindWindowExA(dialog, NULL, "SysTreeView32", NULL);
    RemoteTree tree(treeWnd, f.p.a.p.pid);
    ASSERT_TRUE(tree.Ready());
    // The drive: shown once the dialog has filled its tree.
    HTREEITEM drive = NULL;
    EXPECT_TRUE(WaitFor(15000, [&] { return (drive = FindShown(tree, "(C:)")) != NULL; }))
        << "no drive C: in the folder dialog:\n" << DescribeShown(tree);
    HTREEITEM target = NULL;
    if (drive != NULL && ClickItem(dialog, treeWnd, tree, drive)) {
        if (!tree.Expanded(drive)) PressKey(VK_RIGHT);
        WaitFor(10000, [&] {
            for (HTREEITEM c = tree.Next(drive, TVGN_CHILD); c && !target; c = tree.Next(c, TVGN_NEXT)) {
                TreeEntry e;
                if (tree.Get(c, &e) && e.text == name) target = c;
            }
            return target != NULL;
        });
    }
    EXPECT_TRUE(target != NULL) << "no folder \"" << Utf8(name) << "\" under C: in the dialog:\n" << DescribeShown(tree);
    if (target != NULL) {
        EXPECT_TRUE(ClickItem(dialog, treeWnd, tree, target)) << "the folder is not selected";
    }
    ShotNow("files-browse");
    HWND button = GetDlgItem(dialog, target != NULL ? IDOK : IDCANCEL);
    ASSERT_TRUE(button != NULL) << "no OK or Cancel in the folder dialog";
    ClickWindow(dialog, button);
    EXPECT_TRUE(WaitFor(10000, [&] { return !IsWindow(dialog); })) << "the folder dialog stays";
    const std::wstring want = EnvWide(L"VANTRY_RECEIVE_BASE");
    EXPECT_TRUE(WaitFor(5000, [&] { return ControlText(PageControl(f.host, kFileFolder)) == want; }))
        << "the folder line shows \"" << Utf8(ControlText(PageControl(f.host, kFileFolder))) << "\"";
}

// Accept: the files come with the progress bar moving; the success box
// names the dated folder and closes with No (no folder window opens).
TEST(Files, AcceptStoresTheOfferInADatedFolder) {
    FileProbe f;
    AttachToFileWindow(f, kIncomingMarker);
    if (HasFatalFailure()) return;
    const DWORD began = GetTickCount();
    ClickWindow(f.host, GetDlgItem(f.host, IDOK));
    ProgressWatch watch;
    Box box = WatchUntilBox(f.p.a.p, f.host, L"Receiving files", "files-receiving", 600000, &watch);
    printf("the box came after %lu ms; the progress seen:\n%s", (unsigned long)(GetTickCount() - began),
           watch.Describe().c_str());
    ASSERT_TRUE(box.wnd != NULL) << "no box after Accept";
    EXPECT_TRUE(watch.Advanced(L"Receiving files")) << "the progress did not move while the files came";
    EXPECT_FALSE(IsWindowEnabled(PageControl(f.host, kFileBrowse))) << "Browse is usable after Accept";
    EXPECT_EQ(std::string("6 7 "), Ids(box.buttons)) << "not the success box (Yes and No)";
    EXPECT_TRUE(WaitFor(30000, [] { return PeerLogHas("files sent result=0"); })) << "the peer's set did not end well";
    ShotNow("files-received-box");
    ClickWindow(box.wnd, GetDlgItem(box.wnd, IDNO));
    EXPECT_TRUE(WaitFor(10000, [&] { return !IsWindow(box.wnd); })) << "No did not close the box";
    EXPECT_TRUE(WaitFor(10000, [&] { return !IsWindow(f.host); })) << "the file window stays after the success";
}

// The peer's log lines that start with prefix (after the time), in order.
std::vector<std::string> PeerLogLines(const std::string& prefix) {
    std::vector<std::string> out;
    FILE* f = fopen(EnvPath("VANTRY_PEER_LOG").c_str(), "rb");
    if (!f) return out;
    char line[2048];
    while (fgets(line, sizeof line, f) && out.size() < 1000) {
        const char* at = strstr(line, prefix.c_str());
        if (at != NULL) out.push_back(std::string(at, strcspn(at, "\r\n")));
    }
    fclose(f);
    return out;
}

// Send pressed with the mouse, then the page watched until a box shows or
// the attempt ended without one: Send usable again (after it was not) with
// the window's line saying what ended it (broken, in the program's code page).
Box SendAndWatch(const Program& p, HWND host, const std::wstring& stage, const char* shot, ProgressWatch* watch,
                 const std::string& broken) {
    HWND send = GetDlgItem(host, IDOK), line = GetDlgItem(host, kComposeMarker);
    bool busy = false;
    const DWORD began = GetTickCount();
    ClickWindow(host, send);
    Box box = WatchUntilBox(p, host, stage, shot, 600000, watch, [&] {
        if (!IsWindowEnabled(send)) busy = true;
        return busy && IsWindowEnabled(send) && Cp1251(ControlText(line).c_str()) == broken;
    });
    printf("the attempt ended after %lu ms; the progress seen:\n%s", (unsigned long)(GetTickCount() - began),
           watch->Describe().c_str());
    return box;
}

// The script has the peer refuse direct connections and ignore call-backs,
// and the stand-in cut the first relay pipe that carries its bytes. The
// program reached the peer directly before, so its first attempt tries only
// that way and fails before the peer hears of the set; the next one goes
// through the relay and breaks off in its data part. No box: the window's
// line says the peer ended the session (string 114), Send is usable again.
TEST(Files, ACutRelayedSendLeavesSendToPressAgain) {
    Probe p;
    AttachToTree(p);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitFor(10000, [] {
        return PeerLogHas("control refuse-direct=1") && PeerLogHas("control refuse-callback=1");
    })) << "the peer does not refuse direct connections and call-backs";
    HWND host = NULL;
    OpenFileWindow(p, &host);
    if (HasFatalFailure()) return;
    PasteFolder(host, p.a.p.pid, L"VANTRY_RESUME_SET");
    if (HasFatalFailure()) return;
    TypeNote(host);
    if (HasFatalFailure()) return;
    const std::string broken = ProgramString(p.a.p, 114);
    ASSERT_FALSE(broken.empty()) << "no string 114 in Tessel.dll";
    const size_t offers = PeerLogLines("files offered id=").size(), results = PeerLogLines("files received result=").size();
    ProgressWatch watch;
    Box box;
    int attempts = 0;
    for (; attempts < 2 && box.wnd == NULL && PeerLogLines("files offered id=").size() == offers; ++attempts) {
        if (attempts == 1) {
            ShotNow("files-direct-refused");
            watch = ProgressWatch();
        }
        const size_t refused = PeerLogLines("refused direct").size();
        box = SendAndWatch(p.a.p, host, L"Sending files", "files-cut-sending", &watch, broken);
        // An attempt that went nowhere failed on the direct way the peer refuses.
        if (box.wnd == NULL && PeerLogLines("files offered id=").size() == offers) {
            EXPECT_GT(PeerLogLines("refused direct").size(), refused) << "an attempt failed, not on the direct way";
        }
    }
    printf("%d attempt(s) until the set reached the peer\n", attempts);
    ASSERT_TRUE(box.wnd == NULL) << "a box (buttons " << Ids(box.buttons) << ") after the cut";
    EXPECT_EQ(offers + 1, PeerLogLines("files offered id=").size()) << "the set did not reach the peer once";
    EXPECT_TRUE(PeerLogHas("refused call-back")) << "the program did not ask for a call-back first";
    EXPECT_EQ(Utf8(broken), Utf8(Cp1251(ControlText(GetDlgItem(host, kComposeMarker)).c_str())))
        << "the window's line after the cut";
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(host, IDOK))) << "Send is not usable again after the cut";
    EXPECT_TRUE(watch.Advanced(L"Sending files")) << "the progress did not move before the cut";
    std::vector<std::string> ended;
    EXPECT_TRUE(WaitFor(30000, [&] { return (ended = PeerLogLines("files received result=")).size() > results; }))
        << "the peer's side of the cut set did not end";
    if (ended.size() > results) {
        EXPECT_NE(std::string("files received result=0"), ended.back()) << "the peer took the cut set whole";
    }
    ShotNow("files-cut");
}

// Send again: the same set goes on where the cut left it ("Resuming
// files"); the success box closes with OK, the window with it.
TEST(Files, SendAgainResumesTheCutSet) {
    FileProbe f;
    AttachToFileWindow(f, kComposeMarker);
    if (HasFatalFailure()) return;
    HWND send = GetDlgItem(f.host, IDOK);
    ASSERT_TRUE(IsWindowEnabled(send)) << "Send is disabled";
    const size_t before = PeerLogLines("files received result=").size();
    ProgressWatch watch;
    Box box = SendAndWatch(f.p.a.p, f.host, L"Resuming files", "files-resuming", &watch, ProgramString(f.p.a.p, 114));
    ASSERT_TRUE(box.wnd != NULL) << "no box after Send again; the host's status: "
                                 << Utf8(ControlText(GetDlgItem(f.host, kComposeMarker)));
    EXPECT_TRUE(watch.Advanced(L"Resuming files")) << "the progress did not go on from the cut";
    EXPECT_EQ(0, watch.Distinct(L"Sending files")) << "the data part started from its beginning again";
    EXPECT_EQ(0, watch.Distinct(L"Compressing")) << "the package was made again";
    EXPECT_EQ(std::string("1 "), Ids(box.buttons)) << "not the success box (OK alone)";
    std::vector<std::string> results;
    EXPECT_TRUE(WaitFor(30000, [&] { return (results = PeerLogLines("files received result=")).size() > before; }))
        << "the peer's side did not end";
    if (results.size() > before) {
        EXPECT_EQ(std::string("files received result=0"), results.back()) << "the peer did not take the set";
    }
    ShotNow("files-resumed-box");
    ClickWindow(box.wnd, GetDlgItem(box.wnd, IDOK));
    EXPECT_TRUE(WaitFor(10000, [&] { return !IsWindow(box.wnd); })) << "OK did not close the box";
    EXPECT_TRUE(WaitFor(10000, [&] { return !IsWindow(f.host); })) << "the file window stays after the success";
}

TEST(Files, TheProgramEndsCleanlyAfterTheTransfers) {
    Attached a;
    AttachToMain(a);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(PostMessageA(a.main, kMainExit, 0, 0));
    ASSERT_EQ(WaitForSingleObject(a.p.process, 15000), WAIT_OBJECT_0) << "the program did not end within 15 s";
    DWORD code = 1;
    GetExitCodeProcess(a.p.process, &code);
    EXPECT_EQ(code, 0u);
}

// ---------------------------------------------------------------- the compose window's recipients, from outside
// Phases that recipients_check.sh runs in turn: Иван's compose window opens
// its recipients panel (Next), the offline Ольга is checked with a click on
// her box, and one Send reaches both: Иван's client reads it, the stand-in
// keeps it for Ольга (VANTRY_EVENTS is its events.log).

const wchar_t kToBoth[] = L"Привет обоим: Иван и Ольга, до вечера!";
const UINT kRecipientsTree = 1548, kNextButton = 1314, kOnlyOnline = 1549;

// The item's check box: 1 unchecked, 2 checked, 0 none (or no answer).
int RemoteCheck(HWND tree, HTREEITEM item) {
    DWORD_PTR r = 0;
    if (!SendMessageTimeoutA(tree, TVM_GETITEMSTATE, (WPARAM)item, TVIS_STATEIMAGEMASK, SMTO_ABORTIFHUNG, 5000, &r))
        return 0;
    return (int)((r & TVIS_STATEIMAGEMASK) >> 12);
}

TEST(Recipients, NextOpensTheCheckBoxTreeOfIvansComposeWindow) {
    Probe p;
    AttachToTree(p);
    if (HasFatalFailure()) return;
    DoubleClickContact(p, kPeer);
    if (HasFatalFailure()) return;
    HWND compose = WaitForMessageWindow(p.a.p, kComposeMarker, 15000);
    ASSERT_TRUE(compose != NULL) << "no compose window after the double click";
    HWND next = GetDlgItem(compose, kNextButton);
    ASSERT_TRUE(next != NULL && IsWindowVisible(next)) << "no Next button";
    ASSERT_TRUE(WaitFor(5000, [&] { return IsWindowEnabled(next) != FALSE; })) << "Next stays disabled";
    EXPECT_EQ(std::wstring(L"Далее>>"), TextOfW(next));
    RECT before;
    GetWindowRect(compose, &before);
    SetForegroundWindow(compose);
    RECT b;
    GetWindowRect(next, &b);
    ClickAt(POINT{(b.left + b.right) / 2, (b.top + b.bottom) / 2}, false);
    HWND tree = NULL;
    ASSERT_TRUE(WaitFor(10000, [&] {
        tree = GetDlgItem(compose, kRecipientsTree);
        return tree != NULL && IsWindowVisible(tree) && TextOfW(next) == L"Далее<<";
    })) << "no recipients panel after Next";
    RECT after;
    GetWindowRect(compose, &after);
    EXPECT_GT(after.bottom - after.top, before.bottom - before.top) << "the window did not grow for the panel";
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(compose, kOnlyOnline))) << "no Только в онлайне";
    EXPECT_EQ(std::wstring(L"Только в онлайне"), TextOfW(GetDlgItem(compose, kOnlyOnline)));
    RemoteTree remote(tree, p.a.p.pid);
    ASSERT_TRUE(remote.Ready());
    std::vector<TreeEntry> all;
    ASSERT_TRUE(remote.All(&all));
    const TreeEntry* ivan = FindContact(all, kPeer);
    const TreeEntry* olga = FindContact(all, kOther);
    ASSERT_TRUE(ivan && olga) << Describe(all);
    EXPECT_EQ(Cp1251(kPeerNick), ivan->text);
    EXPECT_EQ(Cp1251(kOtherNick), olga->text);
    EXPECT_EQ(kImageOnline, ivan->image);
    EXPECT_EQ(kImageOffline, olga->image);
    EXPECT_EQ(2, RemoteCheck(tree, ivan->item)) << "Иван, whose window it is, is not checked";
    EXPECT_EQ(1, RemoteCheck(tree, olga->item));
}

TEST(Recipients, OneSendReachesIvanAndTheCheckedOfflineOlga) {
    Attached a;
    HWND compose = AttachToMessageWindow(a, kComposeMarker);
    if (HasFatalFailure() || compose == NULL) return;
    HWND tree = GetDlgItem(compose, kRecipientsTree);
    ASSERT_TRUE(tree != NULL) << "the recipients panel is not open";
    RemoteTree remote(tree, a.p.pid);
    ASSERT_TRUE(remote.Ready());
    std::vector<TreeEntry> all;
    ASSERT_TRUE(remote.All(&all));
    const TreeEntry* olga = FindContact(all, kOther);
    ASSERT_TRUE(olga != NULL) << Describe(all);
    HTREEITEM olgaItem = olga->item;
    // Her box, left of her picture, clicked as the user does.
    RECT r;
    ASSERT_TRUE(remote.ItemRect(olgaItem, &r));
    POINT box = {r.left - 16 - 8, (r.top + r.bottom) / 2};
    ClientToScreen(tree, &box);
    SetForegroundWindow(compose);
    ClickAt(box, false);
    ASSERT_TRUE(WaitFor(5000, [&] { return RemoteCheck(tree, olgaItem) == 2; })) << "Ольга's box did not take the click";
    HWND input = PageControl(compose, 1081), view = PageControl(compose, 1639);
    ASSERT_TRUE(input && view);
    for (const wchar_t* c = kToBoth; *c; ++c) {
        DWORD_PTR res = 0;
        ASSERT_TRUE(SendMessageTimeoutW(input, WM_CHAR, *c, 1, SMTO_ABORTIFHUNG, 5000, &res));
    }
    HWND send = GetDlgItem(compose, IDOK);
    ASSERT_TRUE(WaitFor(5000, [&] { return IsWindowEnabled(send) != FALSE; })) << "Send stays disabled";
    const int storedBefore = CountInEvents("text 40001 to 40003 ");
    PostMessageA(send, BM_CLICK, 0, 0);
    EXPECT_TRUE(WaitFor(30000, [] { return PeerLogHas("reads uid=40001 plain=" + Cp1251(kToBoth) + "\n"); }))
        << "Иван's client did not read the text";
    EXPECT_TRUE(WaitFor(30000, [&] { return CountInEvents("text 40001 to 40003 ") > storedBefore; }))
        << "the stand-in got no text for Ольга";
    const char* path = getenv("VANTRY_EVENTS");
    bool stored = false;
    if (FILE* f = path ? fopen(path, "r") : NULL) {
        char line[1024];
        while (fgets(line, sizeof line, f))
            if (event_line::Starts(line, "text 40001 to 40003 ") && strstr(line, ": stored result 0")) stored = true;
        fclose(f);
    }
    EXPECT_TRUE(stored) << "the text for the offline Ольга was not kept for her";
    EXPECT_TRUE(WaitFor(30000, [&] { return HasText(view, kToBoth); })) << "the sent text is not in the conversation";
    // Delivered: her mark goes, so another Send would not repeat it to her.
    EXPECT_TRUE(WaitFor(10000, [&] { return RemoteCheck(tree, olgaItem) == 1; })) << "Ольга keeps her mark after delivery";
    EXPECT_EQ(2, RemoteCheck(tree, FindContact(all, kPeer)->item));
}

TEST(Recipients, TheProgramEndsCleanlyWithThePanelOpen) {
    Attached a;
    AttachToMain(a);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(PostMessageA(a.main, kMainExit, 0, 0));
    ASSERT_EQ(WaitForSingleObject(a.p.process, 15000), WAIT_OBJECT_0) << "the program did not end within 15 s";
    DWORD code = 1;
    GetExitCodeProcess(a.p.process, &code);
    EXPECT_EQ(code, 0u);
}

// ---------------------------------------------------------------- managing contacts, from outside
// Phases that contacts_check.sh runs in turn: a user added by UID through
// the add-contact dialog, the demo peer blocked (his text is refused, his
// log says so) and unblocked, a contact deleted, the list exported; then,
// in a second account of the same prefix, the file imported.

const DWORD kAdded = 40004;
const wchar_t kNewGroup[] = L"Друзья";
const UINT kCmdAddContact = 32781, kCmdBlock = 32797, kCmdDelete = 32793, kCmdExport = 32833, kCmdImport = 32834;

// The program's shown top-level window with that title.
HWND FindTitled(const Program& p, const wchar_t* title) {
    for (const Window& w : WindowsOf(p))
        if (!w.messageOnly && IsWindowVisible(w.wnd) && TextOfW(w.wnd) == title) return w.wnd;
    return NULL;
}

HWND WaitTitled(const Program& p, const wchar_t* title, DWORD ms) {
    HWND found = NULL;
    WaitFor(ms, [&] { return (found = FindTitled(p, title)) != NULL; });
    return found;
}

// The dialog's OK as its button sends it (the dialog need not be active).
void PressOk(HWND dlg) { PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), (LPARAM)GetDlgItem(dlg, IDOK)); }

// The contact's item made the tree's selection, as a click makes it.
void SelectContact(Probe& p, DWORD uid) {
    std::vector<TreeEntry> tree;
    ASSERT_TRUE(WaitFor(30000, [&] { return p.remote->All(&tree) && FindContact(tree, uid); }))
        << uid << " is not in the tree:\n" << Describe(tree);
    DWORD_PTR r = 0;
    ASSERT_TRUE(SendMessageTimeoutA(p.tree, TVM_SELECTITEM, TVGN_CARET, (LPARAM)FindContact(tree, uid)->item,
                                    SMTO_ABORTIFHUNG, 5000, &r) && r);
}

// The open add-contact dialog takes uid into a new group ("Новая :" and its
// name, OK): the stand-in adds him, and he shows in the tree as nick in
// that group, open, with him selected. The tree of then goes to *tree.
void AddIntoANewGroup(Probe& p, HWND dlg, DWORD uid, const wchar_t* nick, const wchar_t* group, const char* shotName,
                      std::vector<TreeEntry>* tree) {
    SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(1248, BN_CLICKED), (LPARAM)GetDlgItem(dlg, 1248));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dlg, 1250)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dlg, 1247)));
    ASSERT_TRUE(SendMessageW(GetDlgItem(dlg, 1250), WM_SETTEXT, 0, (LPARAM)group));
    ShotNow(shotName);
    PressOk(dlg);
    EXPECT_TRUE(WaitFor(30000, [&] { return !IsWindow(dlg); }))
        << "the dialog stays: " << Utf8(ControlText(GetDlgItem(dlg, 1100)));
    const std::string added = "lookup " + AccountUid() + " asked " + std::to_string(uid) + ": added";
    EXPECT_TRUE(WaitFor(10000, [&] { return CountInEvents(added.c_str()) > 0; })) << "no " << added;
    ASSERT_TRUE(WaitFor(10000, [&] { return p.remote->All(tree) && FindContact(*tree, uid); }))
        << uid << " is not in the tree:\n" << Describe(*tree);
    const TreeEntry* e = FindContact(*tree, uid);
    EXPECT_EQ(Cp1251(nick), e->text);
    EXPECT_EQ(Cp1251(group), e->parent);
    EXPECT_TRUE(p.remote->Expanded(p.remote->Next(e->item, TVGN_PARENT))) << "his new group is open";
    EXPECT_EQ(e->item, p.remote->Next(NULL, TVGN_CARET)) << "he is selected";
}

TEST(Contacts, TheAddContactDialogAddsAUserByUid) {
    Probe p;
    AttachToTree(p);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(PostMessageA(p.a.main, WM_COMMAND, kCmdAddContact, 0));
    HWND dlg = WaitTitled(p.a.p, L"Добавить Контакт", 10000);
    ASSERT_TRUE(dlg != NULL) << "no add-contact dialog";
    ASSERT_TRUE(SendMessageW(GetDlgItem(dlg, 1260), WM_SETTEXT, 0, (LPARAM)L"40004"));
    std::vector<TreeEntry> tree;
    AddIntoANewGroup(p, dlg, kAdded, L"Пётр", kNewGroup, "add-contact-dialog", &tree);
    if (HasFatalFailure()) return;
    // He lists the account but is not online: the offline picture.
    EXPECT_EQ(kImageOffline, FindContact(tree, kAdded)->image) << Describe(tree);
}

TEST(Contacts, ABlockedPeersTextIsRefused) {
    Probe p;
    AttachToTree(p);
    if (HasFatalFailure()) return;
    SelectContact(p, kPeer);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(PostMessageA(p.a.main, WM_COMMAND, kCmdBlock, 0));
    HWND dlg = WaitTitled(p.a.p, L"Блокировать", 10000);
    ASSERT_TRUE(dlg != NULL) << "no block dialog";
    EXPECT_EQ(L"40002", ControlText(GetDlgItem(dlg, 1057)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dlg, 1057))) << "the given uid is fixed";
    ShotNow("block-dialog");
    PressOk(dlg);
    EXPECT_TRUE(WaitFor(30000, [&] { return !IsWindow(dlg); }))
        << "the dialog stays: " << Utf8(ControlText(GetDlgItem(dlg, 1100)));
    const std::string account = AccountUid();
    EXPECT_TRUE(WaitFor(10000, [&] { return CountInEvents(("filter " + account + " uid 40002 flags 8 block 1").c_str()) > 0; }));
    ASSERT_TRUE(PeerSays(L"ты меня слышишь?"));
    EXPECT_TRUE(WaitFor(90000, [&] { return PeerLogHas("said uid=" + account + " status=7"); }))
        << "the peer's log does not show the refusal";
    EXPECT_TRUE(WaitFor(10000, [&] { return CountInEvents(("text 40002 to " + account).c_str()) > 0; }))
        << "the relayed text did not reach the stand-in";
}

// The list windows of the main menu show what the phases before did.
void ShowListWindow(UINT command, const wchar_t* title, DWORD uid, const char* shotName) {
    Attached a;
    AttachToMain(a);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(PostMessageA(a.main, WM_COMMAND, command, 0));
    HWND w = WaitTitled(a.p, title, 10000);
    ASSERT_TRUE(w != NULL) << "no window " << Utf8(std::wstring(title));
    HWND list = GetDlgItem(w, 1353);
    ASSERT_TRUE(list != NULL);
    DWORD_PTR rows = 0;
    ASSERT_TRUE(SendMessageTimeoutA(list, LVM_GETITEMCOUNT, 0, 0, SMTO_ABORTIFHUNG, 5000, &rows));
    bool found = false;
    std::string number = std::to_string(uid);
    // The rows' first column, read through the program's memory.
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, a.p.pid);
    BYTE* block = process ? (BYTE*)VirtualAllocEx(process, NULL, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE) : NULL;
    for (int i = 0; block && i < (int)rows && !found; ++i) found = RemoteCell(process, block, list, i, 0) == number;
    if (block) VirtualFreeEx(process, block, 0, MEM_RELEASE);
    if (process) CloseHandle(process);
    EXPECT_TRUE(found) << uid << " is not among the " << rows << " rows";
    ShotNow(shotName);
    PostMessageA(w, WM_CLOSE, 0, 0);
    EXPECT_TRUE(WaitFor(10000, [&] { return !IsWindow(w); }));
}

TEST(Contacts, TheIgnoreListShowsTheBlockedPeer) {
    ShowListWindow(32934, L"Игнор Лист", kPeer, "ignore-list");
    if (HasFatalFailure()) return;
    // The filter for everybody outside the list, asked and left alone.
    Attached a;
    AttachToMain(a);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(PostMessageA(a.main, WM_COMMAND, 32847, 0));
    HWND w = WaitTitled(a.p, L"Блокировать", 10000);
    ASSERT_TRUE(w != NULL) << "no filter dialog";
    EXPECT_TRUE(GetDlgItem(w, 1701) != NULL) << "not the filter's template";
    ShotNow("filter-dialog");
    PostMessageA(w, WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(WaitFor(10000, [&] { return !IsWindow(w); }));
}

TEST(Contacts, TheAddressBookShowsTheAddedUser) { ShowListWindow(32779, L"Адресная Книга", kAdded, "address-book"); }

TEST(Contacts, AnUnblockedPeersTextArrives) {
    Probe p;
    AttachToTree(p);
    if (HasFatalFailure()) return;
    SelectContact(p, kPeer);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(PostMessageA(p.a.main, WM_COMMAND, kCmdBlock, 0));
    HWND dlg = WaitTitled(p.a.p, L"Разблокировать", 10000);
    ASSERT_TRUE(dlg != NULL) << "no unblock dialog";
    PressOk(dlg);
    EXPECT_TRUE(WaitFor(30000, [&] { return !IsWindow(dlg); }))
        << "the dialog stays: " << Utf8(ControlText(GetDlgItem(dlg, 1100)));
    const std::string account = AccountUid();
    EXPECT_TRUE(WaitFor(10000, [&] { return CountInEvents(("filter " + account + " uid 40002 flags 0 block 0").c_str()) > 0; }));
    ASSERT_TRUE(PeerSays(L"а теперь?"));
    EXPECT_TRUE(WaitFor(90000, [&] { return PeerLogHas("said uid=" + account + " status=0"); }))
        << "the peer's text did not go through";
}

// The contact menu's Delete for uid, confirmed: the stand-in removes him
// from the account's list and he leaves the tree.
void DeleteContact(DWORD uid) {
    Probe p;
    AttachToTree(p);
    if (::testing::Test::HasFatalFailure()) return;
    SelectContact(p, uid);
    if (::testing::Test::HasFatalFailure()) return;
    const int removed = CountInEvents(("remove " + AccountUid() + ": 1 of 1").c_str());
    ASSERT_TRUE(PostMessageA(p.a.main, WM_COMMAND, kCmdDelete, 0));
    HWND dlg = WaitTitled(p.a.p, L"Удалить Контакт", 10000);
    ASSERT_TRUE(dlg != NULL) << "no delete dialog";
    EXPECT_TRUE(HasText(GetDlgItem(dlg, 1100), (L"(" + std::to_wstring(uid) + L")").c_str()));
    ShotNow("delete-dialog");
    PressOk(dlg);
    EXPECT_TRUE(WaitFor(30000, [&] { return !IsWindow(dlg); }))
        << "the dialog stays: " << Utf8(ControlText(GetDlgItem(dlg, 1100)));
    EXPECT_TRUE(WaitFor(10000, [&] { return CountInEvents(("remove " + AccountUid() + ": 1 of 1").c_str()) > removed; }));
    std::vector<TreeEntry> tree;
    EXPECT_TRUE(WaitFor(10000, [&] { return p.remote->All(&tree) && !FindContact(tree, uid); }))
        << uid << " is still in the tree:\n" << Describe(tree);
}

TEST(Contacts, DeleteRemovesTheContactOnTheServerAndInTheTree) { DeleteContact(kOther); }

TEST(Contacts, DeleteRemovesThePeerOnTheServerAndInTheTree) { DeleteContact(kPeer); }

// The file dialog (modal) with the path of VANTRY_VRL typed and OK pressed.
void RunListFileDialog(const Program& p, HWND main, UINT command, const wchar_t* caption) {
    std::wstring path = EnvWide(L"VANTRY_VRL");
    ASSERT_FALSE(path.empty());
    ASSERT_TRUE(PostMessageA(main, WM_COMMAND, command, 0));
    HWND dlg = WaitTitled(p, caption, 10000);
    ASSERT_TRUE(dlg != NULL) << "no contact-list file dialog";
    ASSERT_TRUE(SendMessageW(GetDlgItem(dlg, 1410), WM_SETTEXT, 0, (LPARAM)path.c_str()));
    ShotNow(command == kCmdExport ? "export-dialog" : "import-dialog");
    PressOk(dlg);
    EXPECT_TRUE(WaitFor(30000, [&] { return !IsWindow(dlg); }))
        << "the dialog stays: " << Utf8(ControlText(GetDlgItem(dlg, 1066)));
}

TEST(Contacts, ExportWritesTheListToANewFile) {
    Attached a;
    AttachToMain(a);
    if (HasFatalFailure()) return;
    std::wstring path = EnvWide(L"VANTRY_VRL");
    ASSERT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(path.c_str())) << "the file is there already";
    RunListFileDialog(a.p, a.main, kCmdExport, L"Экспорт Контакт Листа");
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    ASSERT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) << "no file";
    EXPECT_GT(data.nFileSizeLow, 0u);
}

// A contact and the group the exported file has him in.
struct InGroup {
    DWORD uid;
    const wchar_t* group;
};

// Another account of the prefix (its main dialog titled account) holds the
// users of want in one group of its own: the import of VANTRY_VRL puts each
// into his group of the file, which it makes; absent stays out.
void ImportAndExpectGroups(const char* account, const std::vector<InGroup>& want, DWORD absent) {
    Program p;
    ASSERT_TRUE(Attach(p)) << "Vantry.exe did not start";
    HWND main = NULL;
    ASSERT_TRUE(WaitFor(kStartLimit, [&] {
        for (const Window& w : WindowsOf(p))
            if (IsWindowVisible(w.wnd) && TitleOf(w.wnd) == account && ClassOf(w.wnd) == "#32770") main = w.wnd;
        return main != NULL;
    })) << "no main dialog of " << account;
    HWND treeWnd = GetDlgItem(main, 1482);
    RemoteTree remote(treeWnd, p.pid);
    ASSERT_TRUE(remote.Ready());
    std::vector<TreeEntry> tree;
    auto all = [&](const std::function<bool(const TreeEntry&, const InGroup&)>& holds) {
        if (!remote.All(&tree)) return false;
        for (const InGroup& g : want) {
            const TreeEntry* e = FindContact(tree, g.uid);
            if (e == NULL || !holds(*e, g)) return false;
        }
        return true;
    };
    ASSERT_TRUE(WaitFor(30000, [&] { return all([](const TreeEntry&, const InGroup&) { return true; }); }))
        << Describe(tree);
    for (const InGroup& g : want)
        EXPECT_NE(Cp1251(g.group), FindContact(tree, g.uid)->parent) << g.uid << " starts outside his group";
    ShotNow("before-import");
    RunListFileDialog(p, main, kCmdImport, L"Импортировать Контакт Лист");
    EXPECT_TRUE(WaitFor(10000, [&] {
        return all([](const TreeEntry& e, const InGroup& g) { return e.parent == Cp1251(g.group); });
    })) << Describe(tree);
    EXPECT_FALSE(FindContact(tree, absent)) << "a user the file does not hold as a contact stays out";
    printf("%s's tree after the import:\n%s", account, Utf8(Describe(tree)).c_str());
}

// The second account (40005) holds 40002 and 40004 in one group: the file
// puts 40002 into "Работа" and 40004 into "Друзья", which it makes.
TEST(Contacts, ImportIntoAnotherAccountShowsTheSameGroups) {
    ImportAndExpectGroups("40005", {{kPeer, kPeerGroup}, {kAdded, kNewGroup}}, kOther);
}

TEST(Contacts, TheProgramEndsCleanly) {
    Program p;
    ASSERT_TRUE(Attach(p)) << "Vantry.exe did not start";
    HWND main = NULL;
    for (const Window& w : WindowsOf(p))
        if (IsWindowVisible(w.wnd) && ClassOf(w.wnd) == "#32770" && GetDlgItem(w.wnd, 1482)) main = w.wnd;
    ASSERT_TRUE(main != NULL);
    CloseAndExpectCleanEnd(p, main);
}

}  // namespace

// ---------------------------------------------------------------- a conference with the demo peer
// Phases that conference_check.sh runs in turn beside the program: the
// conference tool button, the creation page, the invite dialog with Иван
// chosen in its tree, a line each way (the demo peer joins and answers
// every line), the window closed while offline with Yes to the rejoin
// question, and after the program's restart the window back, joined again.

const wchar_t kConfTopic[] = L"Планёрка по проекту";
const wchar_t kConfLine[] = L"Всем привет, начинаем!";
const UINT kConfHistory = 1661, kConfInput = 1662, kConfMembers = 1352, kConfCreateMarker = 1534;

// A visible top-level window of the program that holds the control.
HWND FindProgramWindow(const Program& p, UINT control) {
    for (const Window& w : WindowsOf(p))
        if (!w.messageOnly && IsWindowVisible(w.wnd) && GetDlgItem(w.wnd, control)) return w.wnd;
    return NULL;
}

HWND WaitForProgramWindow(const Program& p, UINT control, DWORD ms) {
    HWND found = NULL;
    WaitFor(ms, [&] { return (found = FindProgramWindow(p, control)) != NULL; });
    return found;
}

// The invite dialog: the picker's tree (1482) beside the chosen list (1353).
HWND FindInviteDialog(const Program& p) {
    for (const Window& w : WindowsOf(p))
        if (!w.messageOnly && IsWindowVisible(w.wnd) && GetDlgItem(w.wnd, 1482) && GetDlgItem(w.wnd, 1353) &&
            GetDlgItem(w.wnd, 1100))
            return w.wnd;
    return NULL;
}

// Typed character by character, as keys would come (each one handled in time).
void TypeInto(HWND control, const wchar_t* text) {
    for (const wchar_t* c = text; *c; ++c) {
        DWORD_PTR r = 0;
        ASSERT_TRUE(SendMessageTimeoutW(control, WM_CHAR, *c, 1, SMTO_ABORTIFHUNG, 5000, &r));
    }
}

int RowsOf(HWND list) {
    DWORD_PTR n = 0;
    if (!SendMessageTimeoutA(list, LVM_GETITEMCOUNT, 0, 0, SMTO_ABORTIFHUNG, 5000, &n)) return -1;
    return (int)n;
}

int PeerLogCount(const std::string& what) {
    FILE* f = fopen(EnvPath("VANTRY_PEER_LOG").c_str(), "rb");
    if (!f) return 0;
    char line[2048];
    int n = 0;
    while (fgets(line, sizeof line, f)) n += strstr(line, what.c_str()) != NULL;
    fclose(f);
    return n;
}

TEST(Conference, TheToolButtonOpensTheCreationPage) {
    Attached a;
    AttachToMain(a);
    if (HasFatalFailure()) return;
    // Online first: the page creates nothing offline.
    ASSERT_TRUE(WaitFor(60000, [] { return PeerLogHas("view status uid=40001 status=1"); })) << "40001 is not online";
    HWND button = GetDlgItem(a.main, 1313);
    ASSERT_TRUE(button != NULL) << "no conference tool button (1313)";
    PostMessageA(button, BM_CLICK, 0, 0);
    HWND page = NULL;
    ASSERT_TRUE(WaitFor(15000, [&] {
        HWND host = FindProgramWindow(a.p, kConfCreateMarker);
        return host != NULL && (page = PageControl(host, 1065)) != NULL;
    })) << "no creation page after the tool button";
    HWND host = FindProgramWindow(a.p, kConfCreateMarker);
    EXPECT_EQ(std::wstring(L"VTX Конференция"), TextOfW(host));
    EXPECT_EQ(std::wstring(L"Create"), TextOfW(GetDlgItem(host, IDOK)));
    EXPECT_EQ((LRESULT)BST_CHECKED, SendMessageA(page, BM_GETCHECK, 0, 0)) << "others may invite, at first";
}

TEST(Conference, CreateOpensTheWindowAndItsInviteDialog) {
    Attached a;
    AttachToMain(a);
    if (HasFatalFailure()) return;
    HWND host = WaitForProgramWindow(a.p, kConfCreateMarker, 5000);
    ASSERT_TRUE(host != NULL);
    HWND input = PageControl(host, 1081);
    ASSERT_TRUE(input != NULL);
    TypeInto(input, kConfTopic);
    PostMessageA(GetDlgItem(host, IDOK), BM_CLICK, 0, 0);
    HWND invite = NULL;
    ASSERT_TRUE(WaitFor(30000, [&] { return (invite = FindInviteDialog(a.p)) != NULL; }))
        << "no invite dialog after Create";
    EXPECT_EQ(std::wstring(L"Пригласить в конференцию"), TextOfW(invite));
    EXPECT_TRUE(FindProgramWindow(a.p, kConfHistory) != NULL) << "no conference window";
    EXPECT_TRUE(WaitFor(10000, [&] { return !IsWindow(host) || !IsWindowVisible(host); })) << "the creation window stays";
}

TEST(Conference, IvanChosenInTheInviteDialogJoins) {
    Attached a;
    AttachToMain(a);
    if (HasFatalFailure()) return;
    HWND invite = FindInviteDialog(a.p);
    ASSERT_TRUE(invite != NULL);
    HWND tree = GetDlgItem(invite, 1482);
    RemoteTree remote(tree, a.p.pid);
    std::vector<TreeEntry> entries;
    ASSERT_TRUE(WaitFor(10000, [&] { return remote.All(&entries) && FindContact(entries, kPeer) != NULL; }))
        << "Иван is not in the invite dialog's tree";
    HTREEITEM item = FindContact(entries, kPeer)->item;
    DWORD_PTR r = 0;
    SendMessageTimeoutA(tree, TVM_SELECTITEM, TVGN_CARET, (LPARAM)item, SMTO_ABORTIFHUNG, 5000, &r);
    HWND add = GetDlgItem(invite, 3);
    ASSERT_TRUE(WaitFor(5000, [&] { return IsWindowEnabled(add) != FALSE; })) << ">> stays disabled";
    PostMessageA(add, BM_CLICK, 0, 0);
    ASSERT_TRUE(WaitFor(5000, [&] { return RowsOf(GetDlgItem(invite, 1353)) == 1; })) << "Иван is not chosen";
    PostMessageA(GetDlgItem(invite, IDOK), BM_CLICK, 0, 0);
    EXPECT_TRUE(WaitFor(30000, [&] { return !IsWindow(invite); })) << "the invite dialog stays";
    EXPECT_TRUE(WaitFor(30000, [] { return PeerLogHas("conference joined status=0"); })) << "the peer did not join";
    HWND window = FindProgramWindow(a.p, kConfHistory);
    ASSERT_TRUE(window != NULL);
    EXPECT_TRUE(WaitFor(15000, [&] { return RowsOf(GetDlgItem(window, kConfMembers)) == 2; }))
        << "the members list does not show both";
    // The bottom row: the status line ends before Send invitation begins.
    RECT status, inviteButton;
    GetWindowRect(GetDlgItem(window, 1514), &status);
    GetWindowRect(GetDlgItem(window, 1313), &inviteButton);
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(window, 1313)) != FALSE);
    EXPECT_LE(status.right, inviteButton.left) << "the status line lies over Send invitation";
}

TEST(Conference, ALineReachesIvanAndHisAnswerIsShown) {
    Attached a;
    AttachToMain(a);
    if (HasFatalFailure()) return;
    HWND window = FindProgramWindow(a.p, kConfHistory);
    ASSERT_TRUE(window != NULL);
    HWND input = GetDlgItem(window, kConfInput), history = GetDlgItem(window, kConfHistory);
    TypeInto(input, kConfLine);
    HWND send = GetDlgItem(window, IDOK);
    ASSERT_TRUE(WaitFor(5000, [&] { return IsWindowEnabled(send) != FALSE; })) << "Send stays disabled";
    PostMessageA(send, BM_CLICK, 0, 0);
    EXPECT_TRUE(WaitFor(30000, [] { return PeerLogHas("uid=40001 plain=" + Cp1251(kConfLine) + "\n"); }))
        << "the peer's log does not show the line as typed";
    const std::wstring answer = std::wstring(L"Иван: получил «") + kConfLine + L"»";
    EXPECT_TRUE(WaitFor(30000, [&] { return HasText(history, answer.c_str()); })) << "Иван's answer is not shown";
    const std::wstring all = ControlText(history);
    EXPECT_LT(all.find(kConfLine), all.find(answer)) << "newest last";
    EXPECT_TRUE(ControlText(input).empty()) << "the input was not cleared";
}

TEST(Conference, ClosedOfflineAndYesToRejoinItIsKept) {
    Attached a;
    AttachToMain(a);
    if (HasFatalFailure()) return;
    HWND window = FindProgramWindow(a.p, kConfHistory);
    ASSERT_TRUE(window != NULL);
    // Offline, as the status menu's item does it.
    PostMessageA(a.main, WM_COMMAND, 32857, 0);
    ASSERT_TRUE(WaitFor(30000, [] { return PeerLogHas("view status uid=40001 status=2"); })) << "40001 stays online";
    EXPECT_TRUE(WaitFor(15000, [] { return PeerLogHas("uid=40001 state=2"); }))
        << "the logout did not keep 40001 in the conference as unreachable";
    PostMessageA(GetDlgItem(window, IDCANCEL), BM_CLICK, 0, 0);
    // The rejoin question: a box of the program with Yes.
    HWND box = NULL;
    ASSERT_TRUE(WaitFor(10000, [&] {
        for (const Window& w : WindowsOf(a.p))
            if (!w.messageOnly && IsWindowVisible(w.wnd) && GetDlgItem(w.wnd, IDYES) && w.wnd != window) box = w.wnd;
        return box != NULL;
    })) << "no rejoin question";
    PostMessageA(GetDlgItem(box, IDYES), BM_CLICK, 0, 0);
    EXPECT_TRUE(WaitFor(10000, [&] { return !IsWindow(window); })) << "the conference window stays";
}

// The last line of the peer's log that holds what, or "".
std::string LastPeerLogLine(const std::string& what) {
    FILE* f = fopen(EnvPath("VANTRY_PEER_LOG").c_str(), "rb");
    if (!f) return std::string();
    char line[2048];
    std::string last;
    while (fgets(line, sizeof line, f))
        if (strstr(line, what.c_str()) != NULL) last = line;
    fclose(f);
    return last;
}

TEST(Conference, AfterTheRestartTheWindowComesBackJoined) {
    // VANTRY_CONF_MEMBERS: a conference of more than the demo peer and the program.
    const char* members = getenv("VANTRY_CONF_MEMBERS");
    const int rows = members && *members ? atoi(members) : 2;
    Attached a;
    AttachToMain(a);
    if (HasFatalFailure()) return;
    HWND window = WaitForProgramWindow(a.p, kConfHistory, 60000);
    ASSERT_TRUE(window != NULL) << "the stored conference did not come back";
    EXPECT_EQ(std::wstring(L"VTX Конференция"), TextOfW(window));
    // He left unreachable (state 2); the program may have joined before
    // this phase started, so the peer's last word on him is what counts.
    EXPECT_TRUE(WaitFor(30000, [&] { return LastPeerLogLine("uid=40001 state=").find("state=1") != std::string::npos; }))
        << "40001 did not join again: " << LastPeerLogLine("uid=40001 state=");
    EXPECT_TRUE(WaitFor(15000, [&] { return RowsOf(GetDlgItem(window, kConfMembers)) == rows; }));
    // And it still talks.
    TypeInto(GetDlgItem(window, kConfInput), L"Снова здесь");
    HWND send = GetDlgItem(window, IDOK);
    ASSERT_TRUE(WaitFor(10000, [&] { return IsWindowEnabled(send) != FALSE; }));
    PostMessageA(send, BM_CLICK, 0, 0);
    EXPECT_TRUE(WaitFor(30000, [&] { return HasText(GetDlgItem(window, kConfHistory), L"Иван: получил «Снова здесь»"); }));
    EXPECT_TRUE(HasText(GetDlgItem(window, kConfHistory), L"demo  (")) << "the own line is not under the own nick";
}

TEST(Conference, TheProgramEndsCleanly) {
    Attached a;
    AttachToMain(a);
    if (HasFatalFailure()) return;
    CloseAndExpectCleanEnd(a.p, a.main, WM_COMMAND, 32787);  // the main menu's exit
}

// ---------------------------------------------------------------- a live chat between two programs
// Phases that tests/e2e/chat.sh runs in the two clients' prefixes: A
// (40001) opens a chat to B (40002) from the contact menu's command, B
// opens the blinking invitation with a double click and accepts; each side
// types into its chat window and the other side's view is read back. The
// keystroke-to-display latency: A types and stamps each key, B polls its
// view and stamps each character as it appears, both on
// QueryPerformanceCounter (one clock for every prefix of the machine); the
// script pairs the lines of VANTRY_CHAT_STAMPS.

namespace {

const UINT kContactChat = 32790;  // the contact menu's "Чат"
const wchar_t kChatTitlePrefix[] = L"Чат с ";
const int kLatencyKeys = 60;

DWORD EnvUid(const char* name, DWORD fallback) {
    const char* v = getenv(name);
    return v && *v ? (DWORD)strtoul(v, NULL, 10) : fallback;
}

double NowUs() {
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return (double)c.QuadPart * 1e6 / (double)f.QuadPart;
}

HWND FindChatWindow(const Program& p) {
    for (const Window& w : WindowsOf(p))
        if (!w.messageOnly && IsWindowVisible(w.wnd) && GetDlgItem(w.wnd, 1114) && GetDlgItem(w.wnd, 1535) &&
            TextOfW(w.wnd).rfind(kChatTitlePrefix, 0) == 0)
            return w.wnd;
    return NULL;
}

HWND WaitForChatWindow(const Program& p, DWORD ms) {
    HWND found = NULL;
    WaitFor(ms, [&] { return (found = FindChatWindow(p)) != NULL; });
    return found;
}

size_t TextLength(HWND w) {
    DWORD_PTR n = 0;
    if (!SendMessageTimeoutW(w, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &n)) return 0;
    return (size_t)n;
}

// Side by side on the screen, so that one screenshot shows both.
void PlaceChatWindow(HWND chat, bool left) {
    SetWindowPos(chat, HWND_TOP, left ? 20 : 660, 80, 600, 420, SWP_SHOWWINDOW);
}

const wchar_t kFromA[] = L"privet ot A";
const wchar_t kFromB[] = L"otvet ot B";

}  // namespace

TEST(Chat, TheContactMenuOpensAChatInvitationThatGoesOut) {
    Probe p;
    AttachToTree(p);
    if (HasFatalFailure()) return;
    const DWORD peer = EnvUid("VANTRY_CHAT_PEER", kPeer);
    std::vector<TreeEntry> tree;
    ASSERT_TRUE(WaitFor(60000, [&] {
        return p.remote->All(&tree) && FindContact(tree, peer) && FindContact(tree, peer)->image == kImageOnline;
    })) << peer << " is not online in the tree:\n" << Describe(tree);
    // The contact selected, then the menu's command, as the context menu sends it.
    ASSERT_TRUE(SendMessageA(p.tree, TVM_SELECTITEM, TVGN_CARET, (LPARAM)FindContact(tree, peer)->item));
    ASSERT_TRUE(PostMessageA(p.a.main, WM_COMMAND, kContactChat, 0));
    HWND compose = WaitForMessageWindow(p.a.p, kComposeMarker, 15000);
    ASSERT_TRUE(compose != NULL) << "no invitation window after Chat";
    EXPECT_TRUE(PageControl(compose, 1458) != NULL) << "no description label";
    HWND input = PageControl(compose, 1081);
    ASSERT_TRUE(input != NULL);
    TypeInto(input, L"chat?");
    HWND send = GetDlgItem(compose, IDOK);
    ASSERT_TRUE(WaitFor(5000, [&] { return IsWindowEnabled(send) != FALSE; }));
    ASSERT_TRUE(PostMessageA(send, BM_CLICK, 0, 0));
    // The invitation is on its way: Send is disabled while it waits for the answer.
    EXPECT_TRUE(WaitFor(15000, [&] { return !IsWindow(compose) || !IsWindowEnabled(send); })) << "Send did not take the invitation";
}

TEST(Chat, TheBlinkingInvitationOpensAndAcceptOpensTheChatWindow) {
    Probe p;
    AttachToTree(p);
    if (HasFatalFailure()) return;
    const DWORD peer = EnvUid("VANTRY_CHAT_PEER", 40001);
    // The invitation waits with its sender; a double click opens it.
    DoubleClickContact(p, peer);
    if (HasFatalFailure()) return;
    HWND incoming = WaitForMessageWindow(p.a.p, kIncomingMarker, 15000);
    ASSERT_TRUE(incoming != NULL) << "no invitation window after the double click";
    EXPECT_TRUE(WaitFor(5000, [&] { return HasText(PageControl(incoming, 1081), L"chat?"); }))
        << "the invitation's text is not shown: \"" << Cp1251(ControlText(PageControl(incoming, 1081)).c_str()) << "\"";
    HWND accept = GetDlgItem(incoming, IDOK);
    ASSERT_TRUE(accept && IsWindowEnabled(accept));
    PostMessageA(accept, BM_CLICK, 0, 0);
    HWND chat = WaitForChatWindow(p.a.p, 15000);
    ASSERT_TRUE(chat != NULL) << "no chat window after Accept";
    PlaceChatWindow(chat, false);
}

TEST(Chat, TheCallersChatWindowOpens) {
    Attached a;
    AttachToMain(a);
    if (HasFatalFailure()) return;
    HWND chat = WaitForChatWindow(a.p, 30000);
    ASSERT_TRUE(chat != NULL) << "no chat window on the caller's side";
    PlaceChatWindow(chat, true);
}

// A: types the keys one by one, ~40 ms apart as a fast typist, stamping each.
TEST(Chat, TypesKeysAndStampsThem) {
    Attached a;
    AttachToMain(a);
    if (HasFatalFailure()) return;
    HWND chat = WaitForChatWindow(a.p, 15000);
    ASSERT_TRUE(chat != NULL);
    HWND input = GetDlgItem(chat, 1535);
    FILE* out = _wfopen(_wgetenv(L"VANTRY_CHAT_STAMPS"), L"a");
    ASSERT_TRUE(out != NULL);
    // B's watcher is polling before the first key (its ready file).
    const wchar_t* ready = _wgetenv(L"VANTRY_CHAT_READY");
    ASSERT_TRUE(WaitFor(30000, [&] { return ready && GetFileAttributesW(ready) != INVALID_FILE_ATTRIBUTES; }));
    for (int i = 0; i < kLatencyKeys; ++i) {
        const wchar_t c = (wchar_t)(L'a' + i % 26);
        const double t = NowUs();
        DWORD_PTR r = 0;
        ASSERT_TRUE(SendMessageTimeoutW(input, WM_CHAR, c, 1, SMTO_ABORTIFHUNG, 5000, &r));
        fprintf(out, "typed %d %.1f\n", i, t);
        Sleep(40);
    }
    fclose(out);
    TypeInto(input, L"\r");
    TypeInto(input, kFromA);
}

// B: polls its view and stamps each new character as it shows.
TEST(Chat, WatchesThePartnersKeysArrive) {
    Attached a;
    AttachToMain(a);
    if (HasFatalFailure()) return;
    HWND chat = WaitForChatWindow(a.p, 15000);
    ASSERT_TRUE(chat != NULL);
    HWND view = GetDlgItem(chat, 1114);
    FILE* out = _wfopen(_wgetenv(L"VANTRY_CHAT_STAMPS"), L"a");
    ASSERT_TRUE(out != NULL);
    size_t seen = TextLength(view);
    ASSERT_EQ(0u, seen);
    if (FILE* r = _wfopen(_wgetenv(L"VANTRY_CHAT_READY"), L"w")) fclose(r);
    const double start = NowUs();
    while (seen < (size_t)kLatencyKeys && NowUs() - start < 60e6) {
        const size_t n = TextLength(view);
        const double t = NowUs();
        for (; seen < n && seen < (size_t)kLatencyKeys; ++seen) fprintf(out, "shown %u %.1f\n", (unsigned)seen, t);
        if (n == seen) Sleep(0);
    }
    fclose(out);
    ASSERT_EQ((size_t)kLatencyKeys, seen) << "not every key arrived";
    std::wstring expected;
    for (int i = 0; i < kLatencyKeys; ++i) expected += (wchar_t)(L'a' + i % 26);
    EXPECT_TRUE(WaitFor(10000, [&] { return ControlText(view) == expected + L"\r\n" + kFromA; }))
        << "B's view does not hold what A typed";
    // And back: B types, A reads it back (the next phase).
    TypeInto(GetDlgItem(chat, 1535), kFromB);
}

TEST(Chat, TheCallerSeesWhatThePartnerTyped) {
    Attached a;
    AttachToMain(a);
    if (HasFatalFailure()) return;
    HWND chat = WaitForChatWindow(a.p, 15000);
    ASSERT_TRUE(chat != NULL);
    EXPECT_TRUE(WaitFor(10000, [&] { return ControlText(GetDlgItem(chat, 1114)) == kFromB; }))
        << "A's view does not hold what B typed";
}

// A closes: no box on A; B is told the partner ended (string 114).
TEST(Chat, ClosingEndsTheChatOnBothSides) {
    Attached a;
    AttachToMain(a);
    if (HasFatalFailure()) return;
    HWND chat = WaitForChatWindow(a.p, 15000);
    ASSERT_TRUE(chat != NULL);
    PostMessageA(chat, WM_CLOSE, 0, 0);
    EXPECT_TRUE(WaitFor(10000, [&] { return !IsWindow(chat); })) << "the chat window stays";
}

TEST(Chat, ThePartnerIsToldTheChatEnded) {
    Attached a;
    AttachToMain(a);
    if (HasFatalFailure()) return;
    // The box over the chat window (its text is drawn, not a control):
    // the partner ended it, so it says so; a window closed by its own user shows none.
    HWND chat = FindChatWindow(a.p);
    ASSERT_TRUE(chat != NULL) << "B's chat window went without a word";
    Box box;
    EXPECT_TRUE(WaitFor(15000, [&] { return (box = FindBox(a.p, chat)).wnd != NULL; }))
        << "no box saying the partner ended the session";
    if (const char* ask = getenv("VANTRY_CHAT_SHOT_ASK")) {
        if (FILE* f = fopen(ask, "w")) fclose(f);
        WaitFor(5000, [&] { return GetFileAttributesA((std::string(ask) + ".done").c_str()) != INVALID_FILE_ATTRIBUTES; });
    }
    if (box.wnd) PostMessageA(box.wnd, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(WaitFor(10000, [&] { return FindChatWindow(a.p) == NULL; })) << "B's chat window stays";
}

TEST(Chat, TheProgramEndsCleanly) {
    Attached a;
    AttachToMain(a);
    if (HasFatalFailure()) return;
    CloseAndExpectCleanEnd(a.p, a.main);
}

// ---------------------------------------------------------------- a conference of three
// Phases that tests/e2e/conference.sh runs in two clients' prefixes: A
// (40001) invites the demo peer 40002 and a second Vantry.exe client B
// (VANTRY_SECOND_UID) at once, B joins from the blinking invitation, the
// lines of each reach the others and Иван answers every line in both
// windows; while A is away B shows him unreachable, and after A's restart
// his next line still reaches B.

namespace {

const wchar_t kSecondNick[] = L"Пётр";
const wchar_t kSecondLine[] = L"Пётр на связи, слушаю";
const wchar_t kAfterRestart[] = L"Снова здесь";   // Conference.AfterTheRestartTheWindowComesBackJoined's line

DWORD SecondUid() { return EnvUid("VANTRY_SECOND_UID", 40004); }

std::wstring IvansAnswer(const wchar_t* line) { return std::wstring(L"Иван: получил «") + line + L"»"; }

// The members list's rows, each "nick=state" (its image: 0 invited, 1 joined,
// 2 unreachable, 3 left) in the program's code page, sorted; read through
// the program's memory.
std::vector<std::string> MemberRows(const Program& p, HWND list) {
    std::vector<std::string> rows;
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, p.pid);
    BYTE* block = process ? (BYTE*)VirtualAllocEx(process, NULL, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE) : NULL;
    const int n = block ? RowsOf(list) : 0;
    for (int i = 0; i < n && i < 32; ++i) {
        LVITEMA item = {};
        item.mask = LVIF_IMAGE;
        item.iItem = i;
        SIZE_T done = 0;
        DWORD_PTR r = 0;
        int image = -1;
        if (WriteProcessMemory(process, block + 1024, &item, sizeof item, &done) &&
            SendMessageTimeoutA(list, LVM_GETITEMA, 0, (LPARAM)(block + 1024), SMTO_ABORTIFHUNG, 5000, &r) && r &&
            ReadProcessMemory(process, block + 1024, &item, sizeof item, &done))
            image = item.iImage;
        rows.push_back(RemoteCell(process, block, list, i, 0) + "=" + std::to_string(image));
    }
    if (block) VirtualFreeEx(process, block, 0, MEM_RELEASE);
    if (process) CloseHandle(process);
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The window's members list comes to show exactly these rows (nick=state).
void ExpectMembers(const Program& p, HWND window, std::vector<std::wstring> expected, DWORD ms) {
    std::vector<std::string> want, rows;
    for (const std::wstring& e : expected) want.push_back(Cp1251(e.c_str()));
    std::sort(want.begin(), want.end());
    HWND list = GetDlgItem(window, kConfMembers);
    EXPECT_TRUE(WaitFor(ms, [&] { return (rows = MemberRows(p, list)) == want; }))
        << "the members list shows\n" << Lines(rows) << "instead of\n" << Lines(want);
}

std::wstring Member(const wchar_t* nick, int state) { return std::wstring(nick) + L"=" + std::to_wstring(state); }

void ExpectAllJoined(const Program& p, HWND window, DWORD ms) {
    ExpectMembers(p, window, {Member(L"demo", 1), Member(L"Иван", 1), Member(kSecondNick, 1)}, ms);
}

// Side by side on the screen, so that one screenshot shows both programs' windows.
void PlaceConferenceWindow(HWND window, bool left) {
    SetWindowPos(window, HWND_TOP, left ? 10 : 645, 60, 625, 520, SWP_SHOWWINDOW);
}

// The main windows below the conference windows, A's left, B's right.
void PlaceMainWindow(HWND main, bool left) {
    SetWindowPos(main, HWND_BOTTOM, left ? 10 : 645, 595, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}

// Typed into the window's input and sent with Send.
void SendLine(HWND window, const wchar_t* line) {
    HWND input = GetDlgItem(window, kConfInput);
    TypeInto(input, line);
    if (::testing::Test::HasFatalFailure()) return;
    HWND send = GetDlgItem(window, IDOK);
    ASSERT_TRUE(WaitFor(10000, [&] { return IsWindowEnabled(send) != FALSE; })) << "Send stays disabled";
    PostMessageA(send, BM_CLICK, 0, 0);
    EXPECT_TRUE(WaitFor(10000, [&] { return ControlText(input).empty(); })) << "the input was not cleared";
}

// The line shows in the history under its writer's nick, and Иван's answer after it.
void ExpectLineAndAnswer(HWND window, const wchar_t* nick, const wchar_t* line) {
    HWND history = GetDlgItem(window, kConfHistory);
    const std::wstring answer = IvansAnswer(line);
    EXPECT_TRUE(WaitFor(30000, [&] { return HasText(history, line) && HasText(history, answer.c_str()); }))
        << "the line \"" << Utf8(std::wstring(line)) << "\" or Иван's answer to it is not shown:\n"
        << Utf8(ControlText(history));
    const std::wstring all = ControlText(history);
    const size_t at = all.find(line);
    if (at == std::wstring::npos) return;
    const size_t header = all.rfind(std::wstring(nick) + L"  (", at);
    EXPECT_NE(std::wstring::npos, header) << "\"" << Utf8(std::wstring(line)) << "\" is not under " << Utf8(std::wstring(nick));
    EXPECT_LT(at, all.find(answer)) << "newest last";
}

// The program's main dialog and its conference window.
HWND AttachToConferenceWindow(Attached& a) {
    AttachToMain(a);
    if (::testing::Test::HasFatalFailure()) return NULL;
    HWND w = FindProgramWindow(a.p, kConfHistory);
    EXPECT_TRUE(w != NULL) << "no conference window";
    return w;
}

}  // namespace

TEST(ConferenceOfThree, BothAreChosenInTheInviteDialog) {
    Attached a;
    AttachToMain(a);
    if (HasFatalFailure()) return;
    HWND invite = FindInviteDialog(a.p);
    ASSERT_TRUE(invite != NULL);
    HWND tree = GetDlgItem(invite, 1482), chosen = GetDlgItem(invite, 1353), add = GetDlgItem(invite, 3);
    RemoteTree remote(tree, a.p.pid);
    const DWORD uids[2] = {kPeer, SecondUid()};
    for (int i = 0; i < 2; ++i) {
        std::vector<TreeEntry> entries;
        ASSERT_TRUE(WaitFor(10000, [&] { return remote.All(&entries) && FindContact(entries, uids[i]) != NULL; }))
            << uids[i] << " is not in the invite dialog's tree:\n" << Describe(entries);
        DWORD_PTR r = 0;
        SendMessageTimeoutA(tree, TVM_SELECTITEM, TVGN_CARET, (LPARAM)FindContact(entries, uids[i])->item, SMTO_ABORTIFHUNG,
                            5000, &r);
        ASSERT_TRUE(WaitFor(5000, [&] { return IsWindowEnabled(add) != FALSE; })) << ">> stays disabled for " << uids[i];
        PostMessageA(add, BM_CLICK, 0, 0);
        ASSERT_TRUE(WaitFor(5000, [&] { return RowsOf(chosen) == i + 1; })) << uids[i] << " is not chosen";
    }
    HWND window = FindProgramWindow(a.p, kConfHistory);
    ASSERT_TRUE(window != NULL);
    PlaceConferenceWindow(window, true);
    PlaceMainWindow(a.main, true);
    SetForegroundWindow(invite);
}

TEST(ConferenceOfThree, OkInvitesBoth) {
    Attached a;
    HWND window = AttachToConferenceWindow(a);
    if (window == NULL) return;
    HWND invite = FindInviteDialog(a.p);
    ASSERT_TRUE(invite != NULL);
    PostMessageA(GetDlgItem(invite, IDOK), BM_CLICK, 0, 0);
    EXPECT_TRUE(WaitFor(30000, [&] { return !IsWindow(invite); })) << "the invite dialog stays";
    EXPECT_TRUE(WaitFor(30000, [] { return PeerLogHas("conference joined status=0"); })) << "the peer did not join";
    // Иван has joined; the second client is invited.
    ExpectMembers(a.p, window, {Member(L"demo", 1), Member(L"Иван", 1), Member(kSecondNick, 0)}, 15000);
}

TEST(ConferenceOfThree, TheBlinkingInvitationOpens) {
    Probe p;
    AttachToTree(p);
    if (HasFatalFailure()) return;
    // The invitation waits with its sender; a double click opens it.
    DoubleClickContact(p, 40001);
    if (HasFatalFailure()) return;
    HWND incoming = WaitForMessageWindow(p.a.p, kIncomingMarker, 15000);
    ASSERT_TRUE(incoming != NULL) << "no invitation window after the double click";
    EXPECT_EQ(std::wstring(L"Приглашение на Конференцию от demo"), TextOfW(incoming));
    EXPECT_TRUE(WaitFor(5000, [&] { return HasText(PageControl(incoming, 1081), kConfTopic); }))
        << "the invitation does not show the topic: \"" << Utf8(ControlText(PageControl(incoming, 1081))) << "\"";
    HWND join = GetDlgItem(incoming, IDOK);
    ASSERT_TRUE(join != NULL);
    EXPECT_EQ(std::wstring(L"Присоединение"), ControlText(join));
    EXPECT_TRUE(IsWindowEnabled(join) != FALSE);
    SetWindowPos(incoming, HWND_TOP, 645, 60, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
    PlaceMainWindow(p.a.main, false);
}

TEST(ConferenceOfThree, JoinFromTheInvitationOpensTheWindow) {
    Attached a;
    AttachToMain(a);
    if (HasFatalFailure()) return;
    HWND incoming = WaitForMessageWindow(a.p, kIncomingMarker, 5000);
    ASSERT_TRUE(incoming != NULL);
    PostMessageA(GetDlgItem(incoming, IDOK), BM_CLICK, 0, 0);
    HWND window = WaitForProgramWindow(a.p, kConfHistory, 30000);
    ASSERT_TRUE(window != NULL) << "no conference window after Join";
    EXPECT_TRUE(WaitFor(10000, [&] { return !IsWindow(incoming) || !IsWindowVisible(incoming); }))
        << "the invitation window stays";
    EXPECT_EQ(std::wstring(L"VTX Конференция"), TextOfW(window));
    PlaceConferenceWindow(window, false);
    EXPECT_TRUE(WaitFor(30000, [] { return PeerLogCount("uid=" + std::to_string(SecondUid()) + " state=1") > 0; }))
        << "Иван did not see the second client join";
    ExpectAllJoined(a.p, window, 15000);
}

TEST(ConferenceOfThree, ALineReachesBothAndIvanAnswersIt) {
    Attached a;
    HWND window = AttachToConferenceWindow(a);
    if (window == NULL) return;
    ExpectAllJoined(a.p, window, 15000);
    SendLine(window, kConfLine);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(WaitFor(30000, [] { return PeerLogHas("uid=40001 plain=" + Cp1251(kConfLine) + "\n"); }))
        << "the peer's log does not show the line as typed";
    ExpectLineAndAnswer(window, L"demo", kConfLine);
}

TEST(ConferenceOfThree, TheHostsLineIsShownAndItsOwnGoesOut) {
    Attached a;
    HWND window = AttachToConferenceWindow(a);
    if (window == NULL) return;
    ExpectLineAndAnswer(window, L"demo", kConfLine);
    SendLine(window, kSecondLine);
    if (HasFatalFailure()) return;
    const std::string logged = "uid=" + std::to_string(SecondUid()) + " plain=" + Cp1251(kSecondLine) + "\n";
    EXPECT_TRUE(WaitFor(30000, [&] { return PeerLogHas(logged); })) << "the peer's log does not show B's line as typed";
    ExpectLineAndAnswer(window, kSecondNick, kSecondLine);
}

TEST(ConferenceOfThree, TheSecondClientsLineIsShown) {
    Attached a;
    HWND window = AttachToConferenceWindow(a);
    if (window == NULL) return;
    ExpectLineAndAnswer(window, kSecondNick, kSecondLine);
}

TEST(ConferenceOfThree, TheHostIsShownUnreachable) {
    Attached a;
    HWND window = AttachToConferenceWindow(a);
    if (window == NULL) return;
    ExpectMembers(a.p, window, {Member(L"demo", 2), Member(L"Иван", 1), Member(kSecondNick, 1)}, 30000);
}

TEST(ConferenceOfThree, TheRestoredWindowShowsAllThree) {
    Attached a;
    HWND window = AttachToConferenceWindow(a);
    if (window == NULL) return;
    PlaceConferenceWindow(window, true);
    ExpectAllJoined(a.p, window, 15000);
}

TEST(ConferenceOfThree, TheLineAfterTheRestartIsShown) {
    Attached a;
    HWND window = AttachToConferenceWindow(a);
    if (window == NULL) return;
    // The line arrives once A is back; then he shows joined again.
    ExpectLineAndAnswer(window, L"demo", kAfterRestart);
    ExpectAllJoined(a.p, window, 15000);
}

// ---------------------------------------------------------------- user search and details, from outside
// Phases that search_check.sh runs in turn: the search tool button opens the
// search dialog, a nick finds the demo peer 40002 "Иван", a wildcard finds
// both demo peers, Info opens 40002's details and his Picture tab fetches
// the picture his client answers with.
namespace search_check {

std::string Narrow(const std::wstring& w) {
    char out[600] = {0};
    WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, out, sizeof out - 1, NULL, NULL);
    return out;
}

bool IsDialogTitled(const Window& w, const wchar_t* caption) {
    return !w.messageOnly && w.cls == "#32770" && IsWindowVisible(w.wnd) && TextOfW(w.wnd) == caption;
}

HWND FindDialogTitled(const Program& p, const wchar_t* caption) {
    for (const Window& w : WindowsOf(p))
        if (IsDialogTitled(w, caption)) return w.wnd;
    return NULL;
}

HWND WaitForDialog(const Program& p, const wchar_t* caption, DWORD ms) {
    HWND found = NULL;
    WaitFor(ms, [&] { return (found = FindDialogTitled(p, caption)) != NULL; });
    return found;
}

const wchar_t kSearchCaption[] = L"Поиск Пользователей";
const wchar_t kResultsCaption[] = L"Результаты Поиска";
const wchar_t kInfoCaption[] = L"Инфо Пользователя";

bool Click(HWND dialog, int id) {
    HWND button = GetDlgItem(dialog, id);
    DWORD_PTR r = 0;
    return button != NULL && SendMessageTimeoutA(button, BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 5000, &r);
}

bool SetTextW(HWND dialog, int id, const wchar_t* text) {
    HWND edit = GetDlgItem(dialog, id);
    DWORD_PTR r = 0;
    return edit != NULL && SendMessageTimeoutW(edit, WM_SETTEXT, 0, (LPARAM)text, SMTO_ABORTIFHUNG, 5000, &r);
}

// An edit of another process keeps its text to itself: WM_GETTEXT asks it.
std::wstring ItemTextW(HWND dialog, int id) {
    HWND w = GetDlgItem(dialog, id);
    wchar_t text[256] = {0};
    DWORD_PTR r = 0;
    if (w == NULL || !SendMessageTimeoutW(w, WM_GETTEXT, 255, (LPARAM)text, SMTO_ABORTIFHUNG, 5000, &r)) return L"";
    return text;
}

int RowCount(HWND list) {
    DWORD_PTR n = 0;
    return SendMessageTimeoutA(list, LVM_GETITEMCOUNT, 0, 0, SMTO_ABORTIFHUNG, 5000, &n) ? (int)n : -1;
}

// The rows' cells of column, read across the processes.
std::vector<std::string> Column(const Program& p, HWND list, int column) {
    std::vector<std::string> cells;
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, p.pid);
    if (process == NULL) return cells;
    BYTE* block = (BYTE*)VirtualAllocEx(process, NULL, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (block != NULL) {
        for (int row = 0, n = RowCount(list); row < n; ++row) cells.push_back(RemoteCell(process, block, list, row, column));
        VirtualFreeEx(process, block, 0, MEM_RELEASE);
    }
    CloseHandle(process);
    return cells;
}

// Searches with the nick typed into the open search dialog; the results window.
HWND SearchNick(const Attached& a, HWND search, const wchar_t* nick) {
    EXPECT_TRUE(SetTextW(search, 1058, nick));
    EXPECT_TRUE(Click(search, IDOK));
    return WaitForDialog(a.p, kResultsCaption, 20000);
}

// The first child dialog of a window that is visible and holds control id.
HWND VisiblePageWith(HWND host, int id) {
    for (HWND c = GetWindow(host, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if (IsWindowVisible(c) && GetDlgItem(c, id) != NULL) return c;
    return NULL;
}

}  // namespace search_check

TEST(Search, TheToolButtonOpensTheSearchAndHisNickFindsIvan) {
    using namespace search_check;
    Attached a;
    AttachToMain(a);
    ASSERT_TRUE(Click(a.main, 1009)) << "no search button (1009)";
    HWND search = WaitForDialog(a.p, kSearchCaption, 20000);
    ASSERT_TRUE(search != NULL) << "no search dialog";
    HWND results = SearchNick(a, search, L"Иван");
    ASSERT_TRUE(results != NULL) << "no results window; the dialog says: " << std::string(Narrow(ItemTextW(search, 1100)));
    EXPECT_TRUE(WaitFor(5000, [&] { return !IsWindow(search); })) << "the search dialog stayed";
    HWND list = GetDlgItem(results, 1353);
    ASSERT_TRUE(list != NULL);
    EXPECT_EQ(RowCount(list), 1);
    EXPECT_EQ(Column(a.p, list, 0), std::vector<std::string>{"40002"});
    std::vector<std::string> nicks = Column(a.p, list, 3);
    ASSERT_EQ(nicks.size(), 1u);
    EXPECT_EQ(Wide(nicks[0]), L"Иван");
    EXPECT_EQ(Wide(Column(a.p, list, 5)[0]), L"В Сети");
    EXPECT_EQ(ItemTextW(results, 1100), L"1 Items found.");
}

TEST(Search, NewSearchWithAWildcardFindsBothDemoPeers) {
    using namespace search_check;
    Attached a;
    AttachToMain(a);
    HWND results = FindDialogTitled(a.p, kResultsCaption);
    ASSERT_TRUE(results != NULL) << "the results window did not stay open";
    ASSERT_TRUE(Click(results, 1000));
    HWND search = WaitForDialog(a.p, kSearchCaption, 20000);
    ASSERT_TRUE(search != NULL) << "New Search opened no search dialog";
    EXPECT_FALSE(IsWindow(results));
    EXPECT_EQ(ItemTextW(search, 1058), L"Иван") << "the dialog holds the last search's nick";
    // Both Cyrillic nicks hold an "а": the stand-in compares in one case.
    results = SearchNick(a, search, L"*а*");
    ASSERT_TRUE(results != NULL) << "no results window";
    HWND list = GetDlgItem(results, 1353);
    ASSERT_TRUE(list != NULL);
    EXPECT_EQ(Column(a.p, list, 0), (std::vector<std::string>{"40002", "40003"}));
    EXPECT_EQ(ItemTextW(results, 1100), L"2 Items found.");
}

namespace search_check {

// His details window, opened: 40002 "Иван" on the General tab, and the
// Picture tab's fetch shows the picture his client answers with.
void ExpectIvansDetailsAndPicture(HWND info) {
    HWND general = VisiblePageWith(info, 1125);
    ASSERT_TRUE(general != NULL);
    EXPECT_EQ(ItemTextW(general, 1125), L"40002");
    EXPECT_EQ(ItemTextW(general, 1017), L"Иван");
    // The tab control's own keys: General, Home, Business, Picture.
    HWND tabs = GetDlgItem(info, 1516);
    ASSERT_TRUE(tabs != NULL);
    SetForegroundWindow(info);
    for (int i = 0; i < 3; ++i) {
        PostMessageA(tabs, WM_KEYDOWN, VK_RIGHT, 0);
        PostMessageA(tabs, WM_KEYUP, VK_RIGHT, 0xC0000000);
        // Each key taken before the next: the tab control's selection moves on.
        ASSERT_TRUE(WaitFor(5000, [&] {
            DWORD_PTR at = 0;
            return SendMessageTimeoutA(tabs, TCM_GETCURSEL, 0, 0, SMTO_ABORTIFHUNG, 5000, &at) && (int)at == i + 1;
        })) << "the tab did not move to " << i + 1;
    }
    HWND picture = NULL;
    ASSERT_TRUE(WaitFor(10000, [&] { return (picture = VisiblePageWith(info, 1196)) != NULL; }))
        << "the Picture tab did not show";
    ASSERT_TRUE(Click(picture, 1196)) << "no fetch button";
    HWND image = GetDlgItem(picture, 1280);
    ASSERT_TRUE(image != NULL);
    EXPECT_TRUE(WaitFor(30000, [&] { return IsWindowVisible(image) != FALSE; }))
        << "no picture; the window says: " << std::string(Narrow(ItemTextW(info, 1100)));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(picture, 1310)));
    EXPECT_EQ(ItemTextW(info, 1100), L"");
    RECT r = {};
    GetClientRect(image, &r);
    printf("picture shown at %ld x %ld\n", r.right, r.bottom);
    EXPECT_EQ(r.right, 240);
    EXPECT_EQ(r.bottom, 180);
}

}  // namespace search_check

TEST(Search, InfoOpensIvansDetailsAndHisPictureComesFromHim) {
    using namespace search_check;
    Attached a;
    AttachToMain(a);
    HWND results = FindDialogTitled(a.p, kResultsCaption);
    ASSERT_TRUE(results != NULL);
    // The first row (40002) is selected.
    ASSERT_TRUE(Click(results, 1001));
    HWND info = WaitForDialog(a.p, kInfoCaption, 20000);
    ASSERT_TRUE(info != NULL) << "Info opened no details window";
    ExpectIvansDetailsAndPicture(info);
}

// ---------------------------------------------------------------- a new account's first contact
// Phases of new_account_check.sh past the search's own: the account the
// wizard made has an empty list; Add from the results takes 40002 into a
// new group, where he shows online (he lists the account); his details
// then open from his contact menu.
const wchar_t kFirstGroup[] = L"Знакомые";

TEST(NewAccount, TheListOfTheNewAccountIsEmpty) {
    Probe p;
    AttachToTree(p);
    if (HasFatalFailure()) return;
    std::vector<TreeEntry> tree;
    ASSERT_TRUE(p.remote->All(&tree));
    for (const TreeEntry& e : tree) EXPECT_TRUE(e.group) << "a contact already: " << Describe(tree);
    printf("the new account's tree:\n%s", Utf8(Describe(tree)).c_str());
}

// The results' Contacts button, clicked, opens its menu; its first item
// ("to the list") opens the add-contact dialog with 40002 given.
TEST(NewAccount, AddFromTheResultsPutsIvanOnlineIntoANewGroup) {
    using namespace search_check;
    Probe p;
    AttachToTree(p);
    if (HasFatalFailure()) return;
    HWND results = FindDialogTitled(p.a.p, kResultsCaption);
    ASSERT_TRUE(results != NULL) << "the results window did not stay open";
    HWND list = GetDlgItem(results, 1353);
    ASSERT_TRUE(list != NULL);
    DWORD_PTR selected = (DWORD_PTR)-1;
    SendMessageTimeoutA(list, LVM_GETNEXTITEM, (WPARAM)-1, LVNI_SELECTED, SMTO_ABORTIFHUNG, 5000, &selected);
    ASSERT_EQ(0, (int)selected) << "the first row (40002) is not selected";
    HWND button = GetDlgItem(results, 1003);
    ASSERT_TRUE(button != NULL) << "no Contacts button (1003)";
    RECT r;
    GetWindowRect(button, &r);
    SetForegroundWindow(results);
    ClickAt({(r.left + r.right) / 2, (r.top + r.bottom) / 2}, false);
    HWND menu = NULL;
    ASSERT_TRUE(WaitFor(10000, [&] { return (menu = FindOpenMenu(p.a.p)) != NULL; })) << "the button opened no menu";
    ShotNow("results-contacts-menu");
    PressKey(VK_DOWN);
    PressKey(VK_RETURN);
    HWND dlg = WaitTitled(p.a.p, L"Добавить Контакт", 10000);
    ASSERT_TRUE(dlg != NULL) << "the menu's first item opened no add-contact dialog";
    EXPECT_EQ(L"40002", ControlText(GetDlgItem(dlg, 1260)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dlg, 1260))) << "the given uid is fixed";
    std::vector<TreeEntry> tree;
    AddIntoANewGroup(p, dlg, kPeer, kPeerNick, kFirstGroup, "add-from-results", &tree);
    if (HasFatalFailure()) return;
    // He lists the account and is online: the online picture.
    EXPECT_TRUE(WaitFor(20000, [&] { return ContactImage(*p.remote, kPeer, kImageOnline); }))
        << "40002 is not online in the tree:\n" << Describe(tree);
    // The results are done with: the user closes them and looks at his tree.
    PostMessageA(results, WM_CLOSE, 0, 0);
    EXPECT_TRUE(WaitFor(10000, [&] { return !IsWindow(results); }));
    SetForegroundWindow(p.a.main);
}

TEST(NewAccount, HisMenusUserInfoOpensHisDetailsWithHisPicture) {
    using namespace search_check;
    Probe p;
    AttachToTree(p);
    if (HasFatalFailure()) return;
    SelectContact(p, kPeer);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(PostMessageA(p.a.main, WM_COMMAND, 32794, 0));
    HWND info = WaitForDialog(p.a.p, kInfoCaption, 20000);
    ASSERT_TRUE(info != NULL) << "User Info opened no details window";
    ExpectIvansDetailsAndPicture(info);
    ShotNow("details-picture");
    PostMessageA(info, WM_CLOSE, 0, 0);
    EXPECT_TRUE(WaitFor(10000, [&] { return !IsWindow(info); }));
}

// The import into a third account that holds 40002 in its default group.
TEST(NewAccount, ImportIntoAThirdAccountPutsIvanIntoHisGroup) {
    ImportAndExpectGroups(AccountUid().c_str(), {{kPeer, kFirstGroup}}, kOther);
}

TEST(Search, TheWindowsCloseAndTheProgramEndsCleanly) {
    using namespace search_check;
    Attached a;
    AttachToMain(a);
    for (const wchar_t* caption : {kInfoCaption, kResultsCaption}) {
        HWND w = FindDialogTitled(a.p, caption);
        if (w == NULL) continue;
        PostMessageA(w, WM_CLOSE, 0, 0);
        EXPECT_TRUE(WaitFor(10000, [&] { return !IsWindow(w); }));
    }
    EXPECT_TRUE(Running(a.p));
    CloseAndExpectCleanEnd(a.p, a.main);
}
