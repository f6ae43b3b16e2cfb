// Another process of the prefix drives the Vantry.exe that the run command
// started without an account, with window messages as a user would: the
// registration of a new user up to Finish and the key file's export, the
// next start straight into the main dialog, and in a second prefix the
// sign-in with that key file. Run by wizard_check.sh.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include "../common/process_find.h"
#include "../common/shot_ask.h"

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

const DWORD kStartLimit = 90000;   // a cold prefix is slow to show the first window
const DWORD kStepLimit = 30000;
const DWORD kRequestLimit = 80000;  // the registration's own reply limit is 70 s

std::string Env(const char* name) {
    const char* v = getenv(name);
    return v ? v : "";
}

// A text of this source (UTF-8) as the program's windows hold it.
std::string Acp(const char* utf8) {
    wchar_t wide[512] = {0};
    MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide, 512);
    char out[1024] = {0};
    WideCharToMultiByte(CP_ACP, 0, wide, -1, out, sizeof out, NULL, NULL);
    return out;
}

struct Program {
    DWORD pid = 0;
    HANDLE process = NULL;
    ~Program() {
        if (process) CloseHandle(process);
    }
    bool Attach() {
        for (DWORD start = GetTickCount(); GetTickCount() - start < kStartLimit && !pid; Sleep(100))
            pid = FindProcess("Vantry.exe");
        if (pid) process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, pid);
        return process != NULL;
    }
    bool Running() const { return WaitForSingleObject(process, 0) == WAIT_TIMEOUT; }
};

DWORD PidOf(HWND w) {
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    return pid;
}

std::string ClassOf(HWND w) {
    char name[64] = {0};
    GetClassNameA(w, name, sizeof name);
    return name;
}

std::string TextOf(HWND w) {
    char text[1024] = {0};
    DWORD_PTR r = 0;
    if (w) SendMessageTimeoutA(w, WM_GETTEXT, sizeof text, (LPARAM)text, SMTO_ABORTIFHUNG, 5000, &r);
    return text;
}

struct Search {
    int id;
    HWND found;
};

BOOL CALLBACK OnChild(HWND w, LPARAM lp) {
    Search* s = reinterpret_cast<Search*>(lp);
    if (GetDlgCtrlID(w) == s->id && IsWindowVisible(w)) {
        s->found = w;
        return FALSE;
    }
    return TRUE;
}

// A visible control anywhere below root (pages are children of the frame).
HWND Control(HWND root, int id) {
    Search s = {id, NULL};
    EnumChildWindows(root, OnChild, (LPARAM)&s);
    return s.found;
}

bool Has(HWND root, int id) {
    HWND w = GetDlgItem(root, id);
    return w != NULL;
}

struct Collect {
    DWORD pid;
    std::vector<HWND> out;
};

BOOL CALLBACK OnTop(HWND w, LPARAM lp) {
    Collect* c = reinterpret_cast<Collect*>(lp);
    if (PidOf(w) == c->pid && IsWindowVisible(w) && ClassOf(w) == "#32770") c->out.push_back(w);
    return TRUE;
}

std::vector<HWND> Dialogs(const Program& p) {
    Collect c = {p.pid, {}};
    EnumWindows(OnTop, (LPARAM)&c);
    return c.out;
}

bool IsFrame(HWND w) { return Has(w, 1167) && Has(w, 1077); }
bool IsBox(HWND w) { return Has(w, 1038) && Has(w, 6) && Has(w, 7) && !Has(w, 1167); }
bool IsPassword(HWND w) { return Has(w, 1073) && Has(w, 1233); }
bool IsFileDialog(HWND w) { return Has(w, 0x47c) || Has(w, 0x480); }
// The main dialog: the one with the contact tree (its caption is the uid).
bool IsMain(HWND w) { return Has(w, 1482) && !IsFrame(w) && !IsBox(w); }

HWND WaitFor(const Program& p, const std::function<bool(HWND)>& what, DWORD ms = kStepLimit) {
    for (DWORD start = GetTickCount(); GetTickCount() - start < ms; Sleep(100)) {
        for (HWND w : Dialogs(p))
            if (what(w)) return w;
        if (!p.Running()) return NULL;
    }
    return NULL;
}

bool WaitUntil(const std::function<bool()>& done, DWORD ms = kStepLimit) {
    for (DWORD start = GetTickCount(); GetTickCount() - start < ms; Sleep(100))
        if (done()) return true;
    return done();
}

void Click(HWND dlg, int id) { PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(dlg, id)); }

void SetText(HWND root, int id, const std::string& text) {
    HWND w = Control(root, id);
    ASSERT_TRUE(w != NULL) << "no control " << id;
    DWORD_PTR r = 0;
    SendMessageTimeoutA(w, WM_SETTEXT, 0, (LPARAM)text.c_str(), SMTO_ABORTIFHUNG, 5000, &r);
}

void Select(HWND root, int id, int index) {
    HWND combo = Control(root, id);
    ASSERT_TRUE(combo != NULL) << "no combo " << id;
    DWORD_PTR r = 0;
    SendMessageTimeoutA(combo, CB_SETCURSEL, index, 0, SMTO_ABORTIFHUNG, 5000, &r);
    PostMessageA(GetParent(combo), WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), (LPARAM)combo);
}

bool Enabled(HWND frame, int id) {
    HWND w = GetDlgItem(frame, id);
    return w && IsWindowVisible(w) && IsWindowEnabled(w);
}

bool OnPage(HWND frame, const char* titleUtf8, DWORD ms = kStepLimit) {
    std::string want = Acp(titleUtf8);
    return WaitUntil([&] { return TextOf(frame) == want; }, ms);
}

// Answers the next message box of the program with button and gives its caption.
std::string AnswerBox(const Program& p, int button) {
    HWND box = WaitFor(p, IsBox);
    if (!box) return "(no box)";
    std::string caption = TextOf(box);
    Click(box, button);
    WaitUntil([&] { return !IsWindow(box); }, 10000);
    return caption;
}

// A command of a control to its own dialog, handled before this returns
// (a page's handler may change fields typed into next).
void Command(HWND root, int id, int code) {
    HWND w = Control(root, id);
    ASSERT_TRUE(w != NULL) << "no control " << id;
    DWORD_PTR r = 0;
    SendMessageTimeoutA(GetParent(w), WM_COMMAND, MAKEWPARAM(id, code), (LPARAM)w, SMTO_ABORTIFHUNG, 5000, &r);
}

bool FileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Types into the key-file password dialog and presses OK; waits until the
// dialog has taken it (its prompt changed, a box showed or it ended).
void TypePassword(const Program& p, HWND dlg, const std::string& password) {
    std::string before = TextOf(Control(dlg, 1233));
    SetText(dlg, 1073, password);
    Click(dlg, IDOK);
    WaitUntil([&] {
        return !IsWindow(dlg) || WaitFor(p, IsBox, 1) != NULL || TextOf(Control(dlg, 1233)) != before;
    });
}

void CloseMainAndExpectCleanEnd(const Program& p, HWND main) {
    // Closing only hides the window to the tray: the program's exit ends it.
    ASSERT_TRUE(PostMessageA(main, 0x418, 0, 0));
    ASSERT_EQ(WaitForSingleObject(p.process, 30000), (DWORD)WAIT_OBJECT_0) << "the program did not end";
    DWORD code = 1;
    GetExitCodeProcess(p.process, &code);
    EXPECT_EQ(0u, code);
}

// From the welcome page through the user forms to the registration page
// (the one server's page passed over); withRefusal first types a nick
// that the field check refuses.
void FillNewUser(const Program& p, HWND frame, bool withRefusal) {
    Click(frame, 1077);
    ASSERT_TRUE(OnPage(frame, "Сделайте Свой Выбор"));
    Click(frame, 1077);  // a new account (the default)
    ASSERT_TRUE(OnPage(frame, "Общая Информация"));
    if (withRefusal) {
        // Back from the general page returns to the choice, past the key-file page.
        Click(frame, 1194);
        ASSERT_TRUE(OnPage(frame, "Сделайте Свой Выбор"));
        Click(frame, 1077);
        ASSERT_TRUE(OnPage(frame, "Общая Информация"));
    }
    SetText(frame, 1019, "wizard@example.net");
    if (withRefusal) {
        SetText(frame, 1017, "wiz*ard");
        Click(frame, 1077);
        EXPECT_NE("(no box)", AnswerBox(p, IDOK));
        EXPECT_TRUE(OnPage(frame, "Общая Информация", 1000));
    }
    SetText(frame, 1017, "wizard");
    SetText(frame, 1013, "Vera");
    SetText(frame, 1015, "Orlova");
    Select(frame, 1212, 2);
    Click(frame, 1077);
    ASSERT_TRUE(OnPage(frame, "Домашняя Информация"));
    SetText(frame, 1023, "Tver");
    Select(frame, 1211, 3);
    Click(frame, 1077);
    ASSERT_TRUE(OnPage(frame, "Деловая Информация"));
    Select(frame, 1211, 3);
    Click(frame, 1077);
    // One server on the machine: its page is passed over.
    ASSERT_TRUE(OnPage(frame, "Регистрация"));
}

// The program ends without its main dialog (the wizard was closed).
void ExpectEndWithoutMainDialog(const Program& p) {
    ASSERT_EQ(WaitForSingleObject(p.process, 30000), (DWORD)WAIT_OBJECT_0) << "the program did not end";
}

HWND StartWizard(Program& p) {
    if (!p.Attach()) return NULL;
    return WaitFor(p, IsFrame, kStartLimit);
}

// A mail account of this prefix's program (the driver shares its registry).
const char kMailKey[] = "Software\\Orvane\\Vantry\\Prefs\\Mail\\box;pop.example.net";

bool HasMailAccount() {
    HKEY k = NULL;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kMailKey, 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    RegCloseKey(k);
    return true;
}

void AddMailAccount() {
    HKEY k = NULL;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, kMailKey, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &k, NULL));
    const char description[] = "Box";
    RegSetValueExA(k, NULL, 0, REG_SZ, (const BYTE*)description, sizeof description);
    DWORD port = 995;
    RegSetValueExA(k, "Pop3Port", 0, REG_DWORD, (const BYTE*)&port, sizeof port);
    RegCloseKey(k);
}

// The stored connection settings' proxy values (the driver shares the registry).
const char kProxyKey[] = "Software\\Orvane\\Vantry\\Proxy";

bool ProxyNumber(const char* name, DWORD* out) {
    DWORD size = sizeof *out, type = 0;
    HKEY k = NULL;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kProxyKey, 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    LONG rc = RegQueryValueExA(k, name, NULL, &type, (BYTE*)out, &size);
    RegCloseKey(k);
    return rc == ERROR_SUCCESS && type == REG_DWORD;
}

std::string ProxyBytes(const char* name) {
    BYTE data[1024] = {0};
    DWORD size = sizeof data, type = 0;
    HKEY k = NULL;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kProxyKey, 0, KEY_READ, &k) != ERROR_SUCCESS) return "";
    LONG rc = RegQueryValueExA(k, name, NULL, &type, data, &size);
    RegCloseKey(k);
    if (rc != ERROR_SUCCESS) return "";
    std::string out((const char*)data, size);
    if (type == REG_SZ && !out.empty() && out.back() == '\0') out.pop_back();
    return out;
}

bool HasPersonalKey() {
    HKEY k = NULL;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Orvane\\Vantry", 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    bool has = RegQueryValueExA(k, "PersonalKey", NULL, NULL, NULL, NULL) == ERROR_SUCCESS;
    RegCloseKey(k);
    return has;
}

// A new user's registration that reaches no stand-in: 705 on the page and
// the advice below it.
void FailToRegister(Program& p, HWND frame) {
    ASSERT_NO_FATAL_FAILURE(FillNewUser(p, frame, false));
    Click(frame, 1077);
    const std::string failed = Acp("Не могу завершить регистрацию!");
    ASSERT_TRUE(WaitUntil([&] { return TextOf(Control(frame, 1603)) == failed; }, kRequestLimit))
        << TextOf(Control(frame, 1603));
    ASSERT_TRUE(Control(frame, 1604) != NULL) << "no advice";
}

// From the welcome page over the choice of an existing UID to the key-file
// page, with path typed in.
void ChooseKeyFile(HWND frame, const std::string& path) {
    Click(frame, 1077);
    ASSERT_TRUE(OnPage(frame, "Сделайте Свой Выбор"));
    HWND fresh = Control(frame, 1195), existing = Control(frame, 1196);
    ASSERT_TRUE(fresh && existing);
    SendMessageA(fresh, BM_SETCHECK, BST_UNCHECKED, 0);
    SendMessageA(existing, BM_SETCHECK, BST_CHECKED, 0);
    Click(frame, 1077);
    ASSERT_TRUE(OnPage(frame, "Конкретизируйте местоположение Файл-Ключа"));
    SetText(frame, 1197, path);
}

// Next on the key-file page, and password typed into the prompt that opens.
void OpenKeyFile(const Program& p, HWND frame, const std::string& password) {
    Click(frame, 1077);
    HWND pw = WaitFor(p, IsPassword);
    ASSERT_TRUE(pw != NULL) << "no password prompt";
    TypePassword(p, pw, password);
}

// The program's wizard on its first page, as a start without an account shows it.
void WaitForTheWelcomePage(Program& p, HWND* frame) {
    ASSERT_TRUE(p.Attach()) << "Vantry.exe did not start";
    *frame = WaitFor(p, IsFrame, kStartLimit);
    ASSERT_TRUE(*frame != NULL) << "no wizard at start-up";
    ASSERT_TRUE(OnPage(*frame, "Добро пожаловать в VTX"));
}

// Next on the registration page: Finish once the stand-in registered the
// user, and no way back or out any more.
void Register(HWND frame) {
    Click(frame, 1077);
    ASSERT_TRUE(WaitUntil([&] { return Enabled(frame, IDOK); }, kRequestLimit)) << "no Finish after the registration";
    EXPECT_FALSE(Enabled(frame, IDCANCEL));
    EXPECT_FALSE(Enabled(frame, 1194));
}

// Finish: the reminder to save the key file, then where (keyFile); the
// password dialog that asks with which password.
void FinishUpToThePassword(const Program& p, HWND frame, const std::string& keyFile, HWND* pw) {
    ASSERT_FALSE(keyFile.empty()) << "WIZARD_KEY_FILE is not set";
    Click(frame, IDOK);
    EXPECT_EQ("WARNING", AnswerBox(p, IDOK));
    HWND save = WaitFor(p, IsFileDialog);
    ASSERT_TRUE(save != NULL) << "no save dialog";
    if (HWND name = GetDlgItem(save, 0x47c)) SendMessageA(name, WM_SETTEXT, 0, (LPARAM)keyFile.c_str());
    if (HWND name = GetDlgItem(save, 0x480)) SendMessageA(name, WM_SETTEXT, 0, (LPARAM)keyFile.c_str());
    Click(save, IDOK);
    *pw = WaitFor(p, IsPassword);
    ASSERT_TRUE(*pw != NULL) << "no password dialog";
}

}  // namespace

// A new user as the run command's "new" start makes him: registered, his
// key file saved, and the program left running in his main dialog for the
// checks that go on from there (new_account_check.sh); the screenshots it
// asks for show the wizard's pages on the way.
TEST(Wizard, RegistersANewUserAndGoesOnInTheMainDialog) {
    const std::string keyFile = Env("WIZARD_KEY_FILE"), password = Env("WIZARD_PASSWORD");
    Program p;
    HWND frame = NULL;
    ASSERT_NO_FATAL_FAILURE(WaitForTheWelcomePage(p, &frame));
    ShotNow("wizard-welcome");
    ASSERT_NO_FATAL_FAILURE(FillNewUser(p, frame, false));
    ShotNow("wizard-registration");
    ASSERT_NO_FATAL_FAILURE(Register(frame));
    printf("the wizard says: %s\n", TextOf(Control(frame, 1198)).c_str());
    ShotNow("wizard-registered");
    HWND pw = NULL;
    ASSERT_NO_FATAL_FAILURE(FinishUpToThePassword(p, frame, keyFile, &pw));
    TypePassword(p, pw, password);
    TypePassword(p, pw, password);
    EXPECT_NE("(no box)", AnswerBox(p, IDOK));
    HWND main = WaitFor(p, IsMain, kStartLimit);
    ASSERT_TRUE(main != NULL) << "no main dialog after Finish";
    EXPECT_TRUE(FileExists(keyFile)) << "no key file";
    printf("main dialog %s\n", TextOf(main).c_str());
}

TEST(Wizard, RegistersANewUserAndExportsTheKeyFile) {
    const std::string keyFile = Env("WIZARD_KEY_FILE"), password = Env("WIZARD_PASSWORD");
    Program p;
    HWND frame = NULL;
    ASSERT_NO_FATAL_FAILURE(WaitForTheWelcomePage(p, &frame));
    EXPECT_FALSE(Enabled(frame, 1194));   // no Back on the first page
    EXPECT_FALSE(Enabled(frame, IDOK));   // Finish only after a registration
    ASSERT_NO_FATAL_FAILURE(FillNewUser(p, frame, true));
    ASSERT_NO_FATAL_FAILURE(Register(frame));
    EXPECT_NE(std::string::npos, TextOf(Control(frame, 1198)).find(Env("WIZARD_UID"))) << TextOf(Control(frame, 1198));
    // A mail box of the new account, which the key file then carries.
    ASSERT_NO_FATAL_FAILURE(AddMailAccount());
    HWND pw = NULL;
    ASSERT_NO_FATAL_FAILURE(FinishUpToThePassword(p, frame, keyFile, &pw));
    TypePassword(p, pw, password);
    // A differing confirmation says so and asks again from the start.
    TypePassword(p, pw, password + "x");
    EXPECT_NE("(no box)", AnswerBox(p, IDOK));
    ASSERT_TRUE(IsWindow(pw));
    TypePassword(p, pw, password);
    TypePassword(p, pw, password);
    // "Exported".
    EXPECT_NE("(no box)", AnswerBox(p, IDOK));
    HWND main = WaitFor(p, IsMain, kStartLimit);
    ASSERT_TRUE(main != NULL) << "no main dialog after Finish";
    EXPECT_FALSE(IsWindow(frame));
    CloseMainAndExpectCleanEnd(p, main);
}

TEST(Wizard, TheNextStartGoesStraightIntoTheMainDialog) {
    Program p;
    ASSERT_TRUE(p.Attach());
    HWND main = WaitFor(p, [](HWND w) { return IsMain(w) || IsFrame(w); }, kStartLimit);
    ASSERT_TRUE(main != NULL);
    ASSERT_FALSE(IsFrame(main)) << "the wizard showed again";
    CloseMainAndExpectCleanEnd(p, main);
}

TEST(Wizard, SignsInWithTheKeyFile) {
    const std::string keyFile = Env("WIZARD_KEY_FILE"), password = Env("WIZARD_PASSWORD");
    Program p;
    ASSERT_TRUE(p.Attach());
    HWND frame = WaitFor(p, IsFrame, kStartLimit);
    ASSERT_TRUE(frame != NULL);
    ASSERT_NO_FATAL_FAILURE(ChooseKeyFile(frame, keyFile));
    // A wrong password: 701 in a box, and the page stays.
    ASSERT_NO_FATAL_FAILURE(OpenKeyFile(p, frame, password + "x"));
    EXPECT_EQ("VTX", AnswerBox(p, IDOK));
    EXPECT_TRUE(OnPage(frame, "Конкретизируйте местоположение Файл-Ключа", 1000));
    ASSERT_NO_FATAL_FAILURE(OpenKeyFile(p, frame, password));
    ASSERT_TRUE(OnPage(frame, "Sign-In"));
    Click(frame, 1077);
    ASSERT_TRUE(WaitUntil([&] { return Enabled(frame, IDOK); }, kRequestLimit)) << "no Finish after the sign-in";
    EXPECT_FALSE(HasMailAccount());  // the file's mail boxes wait for Finish
    Click(frame, IDOK);  // an existing account asks for no export
    HWND main = WaitFor(p, IsMain, kStartLimit);
    ASSERT_TRUE(main != NULL) << "no main dialog after Finish";
    // The file's mail box is stored now; the check script logs a session in as the UID.
    EXPECT_TRUE(HasMailAccount());
    CloseMainAndExpectCleanEnd(p, main);
}

TEST(Wizard, ClosedRegistrationClosesTheWizard) {
    Program p;
    HWND frame = StartWizard(p);
    ASSERT_TRUE(frame != NULL);
    ASSERT_NO_FATAL_FAILURE(FillNewUser(p, frame, false));
    Click(frame, 1077);
    // Status 13: no access, then the wizard closes.
    EXPECT_EQ(Acp("Не могу завершить регистрацию!"), AnswerBox(p, IDOK));
    EXPECT_TRUE(WaitUntil([&] { return !IsWindow(frame); }));
    ExpectEndWithoutMainDialog(p);
}

TEST(Wizard, CloseDuringASilentRegistrationCancelsIt) {
    Program p;
    HWND frame = StartWizard(p);
    ASSERT_TRUE(frame != NULL);
    ASSERT_NO_FATAL_FAILURE(FillNewUser(p, frame, false));
    Click(frame, 1077);
    ASSERT_TRUE(WaitUntil([&] { return !Enabled(frame, 1077) && Enabled(frame, IDCANCEL); }));
    Sleep(1500);
    Click(frame, IDCANCEL);
    // The request is cancelled; the wizard stays with the retry advice.
    std::string cancelled = Acp("Регистрация отменена.");
    ASSERT_TRUE(WaitUntil([&] { return TextOf(Control(frame, 1603)) == cancelled; })) << TextOf(Control(frame, 1603));
    EXPECT_TRUE(IsWindow(frame));
    EXPECT_TRUE(Enabled(frame, 1077));
    EXPECT_TRUE(Control(frame, 1604) != NULL);
    // Next now leads to the connection settings; Close there ends the wizard.
    Click(frame, 1077);
    ASSERT_TRUE(OnPage(frame, "Установленные настроечные Параметры Связи"));
    Click(frame, IDCANCEL);
    ExpectEndWithoutMainDialog(p);
}

TEST(Wizard, AnUnreachableServerGivesTheAdvice) {
    Program p;
    HWND frame = StartWizard(p);
    ASSERT_TRUE(frame != NULL);
    ASSERT_NO_FATAL_FAILURE(FailToRegister(p, frame));
    const std::string failed = Acp("Не могу завершить регистрацию!");
    EXPECT_EQ(0u, TextOf(Control(frame, 1604)).find(Acp("Нажмите Далее")));
    // Back shows the registration page again, ready for a new attempt.
    Click(frame, 1194);
    ASSERT_TRUE(WaitUntil([&] { return Control(frame, 1604) == NULL && Control(frame, 1198) != NULL; }));
    EXPECT_TRUE(OnPage(frame, "Регистрация", 1000));
    Click(frame, 1077);
    ASSERT_TRUE(WaitUntil([&] { return TextOf(Control(frame, 1603)) == failed; }, kRequestLimit));
    // Next: the connection page; unchanged settings keep it there.
    Click(frame, 1077);
    ASSERT_TRUE(OnPage(frame, "Установленные настроечные Параметры Связи"));
    Click(frame, 1077);
    EXPECT_EQ("VTX", AnswerBox(p, 7));
    EXPECT_TRUE(OnPage(frame, "Установленные настроечные Параметры Связи", 1000));
    Click(frame, IDCANCEL);
    ExpectEndWithoutMainDialog(p);
}

TEST(Wizard, AKeyFileOfAnUnlistedServerStopsTheSignIn) {
    const std::string keyFile = Env("WIZARD_KEY_FILE"), password = Env("WIZARD_PASSWORD");
    Program p;
    HWND frame = StartWizard(p);
    ASSERT_TRUE(frame != NULL);
    ASSERT_NO_FATAL_FAILURE(ChooseKeyFile(frame, keyFile));
    ASSERT_NO_FATAL_FAILURE(OpenKeyFile(p, frame, password));
    EXPECT_EQ("Error signing in!", AnswerBox(p, IDOK));
    EXPECT_TRUE(WaitUntil([&] { return !IsWindow(frame); }));
    ExpectEndWithoutMainDialog(p);
    // Closed without Finish: none of the file's mail boxes is kept.
    EXPECT_FALSE(HasMailAccount());
}

// The stand-in is away for the first attempt (705 and the advice); then the
// check script starts it and an HTTP proxy with Basic authentication, and
// page 8's proxy fields take the new attempt through that proxy.
TEST(Wizard, AFailedAttemptRegistersThroughTheProxySetOnTheConnectionPage) {
    const std::string signals = Env("WIZARD_SIGNALS"), proxyPort = Env("WIZARD_PROXY_PORT");
    const std::string user = Env("WIZARD_PROXY_USER"), password = Env("WIZARD_PROXY_PASSWORD");
    ASSERT_FALSE(signals.empty() || proxyPort.empty() || user.empty() || password.empty());
    Program p;
    HWND frame = StartWizard(p);
    ASSERT_TRUE(frame != NULL);
    ASSERT_NO_FATAL_FAILURE(FailToRegister(p, frame));
    // The script now starts the stand-in on its port, and the proxy.
    HANDLE mark = CreateFileA((signals + "\\failed").c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, mark);
    CloseHandle(mark);
    ASSERT_TRUE(WaitUntil([&] { return FileExists(signals + "\\ready"); }, 60000)) << "the stand-in was not started";
    Click(frame, 1077);
    ASSERT_TRUE(OnPage(frame, "Установленные настроечные Параметры Связи"));
    HWND proxy = Control(frame, 1126);
    ASSERT_TRUE(proxy != NULL);
    SendMessageA(proxy, BM_SETCHECK, BST_CHECKED, 0);
    ASSERT_NO_FATAL_FAILURE(Command(frame, 1126, BN_CLICKED));
    HWND type = Control(frame, 1566);
    ASSERT_TRUE(type != NULL);
    SendMessageA(type, CB_SETCURSEL, 2, 0);   // "HTTP Proxy"
    ASSERT_NO_FATAL_FAILURE(Command(frame, 1566, CBN_SELCHANGE));
    // Basic authentication: the credentials are open to the HTTP proxy.
    EXPECT_TRUE(IsWindowEnabled(Control(frame, 1495)));
    EXPECT_TRUE(IsWindowEnabled(Control(frame, 1181)));
    EXPECT_TRUE(GetWindowLongA(Control(frame, 1181), GWL_STYLE) & ES_PASSWORD) << "the proxy password shows";
    SetText(frame, 1494, "127.0.0.1");
    SetText(frame, 1072, proxyPort);
    SetText(frame, 1495, user);
    SetText(frame, 1181, password);
    // Next there goes back to the registration page and tries again at once.
    Click(frame, 1077);
    ASSERT_TRUE(WaitUntil([&] { return Enabled(frame, IDOK); }, kRequestLimit)) << "no Finish after the proxied attempt: "
                                                                              << TextOf(Control(frame, 1603));
    EXPECT_TRUE(OnPage(frame, "Регистрация", 1000));
    EXPECT_NE(std::string::npos, TextOf(Control(frame, 1198)).find(Env("WIZARD_UID"))) << TextOf(Control(frame, 1198));
    // The script keeps the proxy's log as it is now, before the main
    // dialog's login goes through the proxy too.
    mark = CreateFileA((signals + "\\registered").c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, mark);
    CloseHandle(mark);
    EXPECT_TRUE(WaitUntil([&] { return FileExists(signals + "\\noted"); }, 20000)) << "the proxy's log was not kept";
    // Cancel in the reminder still ends the wizard with success, without an export.
    Click(frame, IDOK);
    EXPECT_EQ("WARNING", AnswerBox(p, IDCANCEL));
    HWND main = WaitFor(p, IsMain, kStartLimit);
    ASSERT_TRUE(main != NULL) << "no main dialog after Finish";
    EXPECT_FALSE(IsWindow(frame));
    EXPECT_TRUE(WaitFor(p, IsFileDialog, 1000) == NULL) << "an export after Cancel";
    // The connection settings that worked are the account's now.
    DWORD use = 0, kind = 9, port = 0;
    EXPECT_TRUE(ProxyNumber("UseProxy", &use) && use == 1) << use;
    EXPECT_TRUE(ProxyNumber("UserProxyType", &kind) && kind == 2) << kind;
    EXPECT_TRUE(ProxyNumber("HttpPort", &port) && std::to_string(port) == proxyPort) << port;
    EXPECT_EQ("127.0.0.1", ProxyBytes("HttpAddr"));
    EXPECT_EQ(user, ProxyBytes("UserName"));
    std::string sealed = ProxyBytes("UserPass");
    EXPECT_FALSE(sealed.empty());
    EXPECT_EQ(std::string::npos, sealed.find(password)) << "the proxy password is stored in clear";
    CloseMainAndExpectCleanEnd(p, main);
}

// A key file of a UID the stand-in knows, with a key that is not the one it
// holds: the fetch is refused (the one-byte refusal), 10116 shows and the
// wizard closes, leaving no account.
TEST(Wizard, AKeyFileWithAnotherKeyIsRefused) {
    const std::string keyFile = Env("WIZARD_OTHER_KEY_FILE"), password = Env("WIZARD_PASSWORD");
    ASSERT_FALSE(keyFile.empty());
    Program p;
    HWND frame = StartWizard(p);
    ASSERT_TRUE(frame != NULL);
    ASSERT_NO_FATAL_FAILURE(ChooseKeyFile(frame, keyFile));
    ASSERT_NO_FATAL_FAILURE(OpenKeyFile(p, frame, password));
    ASSERT_TRUE(OnPage(frame, "Sign-In"));
    Click(frame, 1077);
    // The box draws its text itself: its caption is what another process
    // can read (the script checks the stand-in's refusal in its log).
    HWND box = WaitFor(p, IsBox, kRequestLimit);
    ASSERT_TRUE(box != NULL) << "no box after the refused fetch: " << TextOf(Control(frame, 1603));
    EXPECT_EQ(Acp("Не могу завершить регистрацию!"), AnswerBox(p, IDOK));
    EXPECT_TRUE(WaitUntil([&] { return !IsWindow(frame); }));
    ExpectEndWithoutMainDialog(p);
    EXPECT_FALSE(HasPersonalKey()) << "a personal key was stored";
}
