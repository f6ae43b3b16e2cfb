// The key-file dialogs run modally and driven by window messages from a
// timer of the test's thread, as a user would: typed text, OK, Close, and
// the message boxes they open.
#include <gtest/gtest.h>

#include <afxwin.h>
#include <quarry_sdb.h>
#include <tessel.h>

#include <functional>
#include <string>
#include <vector>

// The program's message numbers before the toolkit's.
#include "app/vantry_app.h"

#include "keyfile/key_file_dialogs.h"
#include "keyfile/key_file.h"
#include "skin_manager.h"

// The application whose export the save reminder runs.
class DialogsApp : public CVantryClientApp {
public:
    // Tests set this before a dialog opens. An empty path makes ChooseExportPath return FALSE,
    // which is how a cancelled save dialog is played.
    CString exportPath;
    BOOL ChooseExportPath(CString* path) override {
        *path = exportPath;
        return !exportPath.IsEmpty();
    }
};

DialogsApp theApp;
SkinManager theSkinManager;

namespace {

std::string Str(int id) { return (LPCSTR)GetStrByID(id, NULL); }

// A text of this source (UTF-8) as the windows hold it (the ANSI code page).
std::string Acp(const char* utf8) {
    // The length -1 makes both conversions include the terminating zero, so the results are
    // complete strings. The text must fit 511 characters, or it is not converted whole.
    wchar_t wide[512] = {0};
    MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide, 512);
    char out[1024] = {0};
    WideCharToMultiByte(CP_ACP, 0, wide, -1, out, sizeof out, NULL, NULL);
    return out;
}

std::string TextOf(HWND w, int id) {
    char buf[512] = {0};
    GetDlgItemTextA(w, id, buf, sizeof buf);
    return buf;
}

std::string Caption(HWND w) {
    char buf[256] = {0};
    GetWindowTextA(w, buf, sizeof buf);
    return buf;
}

// The click is posted, not sent, so the calling step returns before the dialog handles it. A
// message box opened by the click then runs its modal loop outside the step.
void Click(HWND w, int id) { PostMessageA(w, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(w, id)); }

// Steps run one by one on the topmost dialog of this thread, each once a
// dialog other than the last step's shows (or, with sameWindow, the same one).
class Driver {
public:
    struct Step {
        std::function<void(HWND)> run;
        bool newWindow;   // wait for a window other than the previous step's
    };
    explicit Driver(std::vector<Step> steps) : m_steps(std::move(steps)) {
        s_current = this;
        // A timer without a window posts WM_TIMER to this thread's queue, so OnTimer runs only
        // while some loop dispatches messages. Here that is the loop in DoModal, which blocks the
        // test; the driver must therefore exist before DoModal is called.
        m_timer = SetTimer(NULL, 0, 60, OnTimer);
    }
    // KillTimer does not remove a WM_TIMER that is already queued. Clearing s_current makes such a
    // late tick return at once instead of using a destroyed driver.
    ~Driver() {
        KillTimer(NULL, m_timer);
        s_current = NULL;
    }
    // Counts the steps started, since OnTimer advances m_next before it runs a step.
    size_t Done() const { return m_next; }

private:
    // Message boxes have the same window class as dialogs, "#32770", so both are found. FALSE ends
    // the enumeration at the first match.
    static BOOL CALLBACK Find(HWND w, LPARAM p) {
        char cls[16] = {0};
        GetClassNameA(w, cls, sizeof cls);
        if (IsWindowVisible(w) && strcmp(cls, "#32770") == 0) {
            *(HWND*)p = w;
            return FALSE;
        }
        return TRUE;
    }
    static void CALLBACK OnTimer(HWND, UINT, UINT_PTR, DWORD) {
        Driver* d = s_current;
        if (!d || d->m_next >= d->m_steps.size()) return;
        HWND top = NULL;
        EnumThreadWindows(GetCurrentThreadId(), Find, (LPARAM)&top);
        if (!top) return;
        const Step& s = d->m_steps[d->m_next];
        // Returning without advancing m_next tries the same step again on the next tick. This is
        // how a step waits for a box to open, or for the dialog to come back once the box has
        // closed.
        if (s.newWindow && top == d->m_last) return;
        // Advanced before the step runs: if the step itself dispatched messages, a tick inside it
        // would take the following step and not repeat this one.
        ++d->m_next;
        d->m_last = top;
        s.run(top);
    }
    std::vector<Step> m_steps;
    size_t m_next = 0;
    HWND m_last = NULL;
    UINT_PTR m_timer = 0;
    // The timer callback carries no user data, so it finds the driver here. Only the driver
    // constructed last gets its steps run.
    static Driver* s_current;
};
Driver* Driver::s_current = NULL;

// The text is copied into the closure, because the step runs later, from the timer. It types into
// the password field and so fits only the password dialog.
Driver::Step Type(const char* text, bool newWindow = false) {
    std::string t = text;
    return {[t](HWND w) {
                SetDlgItemTextA(w, IDC_KEY_PASSWORD, t.c_str());
                Click(w, IDOK);
            },
            newWindow};
}

// The course is entry, differing confirmation, box, entry again, matching confirmation. The last
// step, made by Type, records no prompt, which is why five steps leave three prompts.
TEST(KeyPasswordDialog, ExportAsksTwiceAndAgainAfterADifferingConfirmation) {
    std::vector<std::string> prompts, boxes;
    auto prompt = [&prompts](HWND w) { prompts.push_back(TextOf(w, IDC_KEY_PROMPT)); };
    CKeyPasswordDlg dlg(0, NULL);
    Driver d({
        {[&](HWND w) {
             EXPECT_EQ(Acp("Экспортировать Файл-Ключ"), Caption(w));
             prompt(w);
             SetDlgItemTextA(w, IDC_KEY_PASSWORD, "secret");
             Click(w, IDOK);
         },
         false},
        {[&](HWND w) {
             prompt(w);
             EXPECT_EQ("", TextOf(w, IDC_KEY_PASSWORD));
             // Differs from "secret" only in the case of the last letter, so a comparison that
             // ignores case would fail this test.
             SetDlgItemTextA(w, IDC_KEY_PASSWORD, "secreT");
             Click(w, IDOK);
         },
         false},
        // The box over the dialog says the confirmation differs.
        {[&](HWND box) {
             boxes.push_back(Caption(box));
             Click(box, IDOK);
         },
         true},
        {[&](HWND w) {
             // The previous step's window was the box, so newWindow makes this step wait until the
             // box is gone and the password dialog is found again.
             prompt(w);
             SetDlgItemTextA(w, IDC_KEY_PASSWORD, "secret");
             Click(w, IDOK);
         },
         true},
        Type("secret"),
    });
    EXPECT_EQ(IDOK, dlg.DoModal());
    EXPECT_EQ(5u, d.Done());
    EXPECT_EQ(CString("secret"), dlg.m_Password);
    ASSERT_EQ(3u, prompts.size());
    EXPECT_EQ(Str(IDS_KEY_PROMPT_EXPORT), prompts[0]);
    EXPECT_EQ(Str(IDS_KEY_PROMPT_CONFIRM), prompts[1]);
    EXPECT_EQ(Str(IDS_KEY_PROMPT_EXPORT), prompts[2]);
    EXPECT_EQ(1u, boxes.size());
}

TEST(KeyPasswordDialog, ExportRefusesAnEmptyPasswordAndCloseCancels) {
    CKeyPasswordDlg dlg(0, NULL);
    // A value the dialog is not expected to have: if the second step never ran, the comparison
    // with 0 below fails.
    int state = -1;
    std::string shown;
    Driver d({
        Type(""),
        {[&](HWND w) {
             state = dlg.m_State;
             shown = TextOf(w, IDC_KEY_PROMPT);
             Click(w, IDCANCEL);
         },
         false},
    });
    EXPECT_EQ(IDCANCEL, dlg.DoModal());
    EXPECT_EQ(0, state);
    EXPECT_EQ(Str(IDS_KEY_PROMPT_EXPORT), shown);
    EXPECT_TRUE(dlg.m_Password.IsEmpty());
}

TEST(KeyPasswordDialog, ImportAsksOnceAndTheKeyFileTakesItsAnswer) {
    CKeyPasswordDlg dlg(2, NULL);
    std::string caption, prompt;
    Driver d({{[&](HWND w) {
                   caption = Caption(w);
                   prompt = TextOf(w, IDC_KEY_PROMPT);
                   SetDlgItemTextA(w, IDC_KEY_PASSWORD, "once");
                   Click(w, IDOK);
               },
               false}});
    EXPECT_EQ(IDOK, dlg.DoModal());
    EXPECT_EQ(Acp("Защита Файл-Ключа"), caption);
    EXPECT_EQ(Str(IDS_KEY_PROMPT_IMPORT), prompt);
    EXPECT_EQ(CString("once"), dlg.m_Password);

    // Closed in SKeyFile's import: cancelled, no error.
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    std::string path = std::string(temp) + "keydialogs.vkf";
    DWORD key = 0;
    ASSERT_TRUE(SCrypto::GenXKey(&key));
    SKeyFileSource source;
    source.uid = 40001;
    source.hPersonalKey = key;
    source.settings.m_ServerAddress = "127.0.0.1";
    source.withContacts = FALSE;
    SKeyFile::SetExportCost(10);
    // The password is passed directly, so writing the file opens no dialog. Only the two imports
    // below ask, through the real dialog.
    ASSERT_EQ(1, SKeyFile::ExportWithPassword(path.c_str(), source, "pw"));
    SKeyFile::SetPasswordPrompt(RunKeyPasswordDialog);
    SKeyFile out;
    {
        // This driver takes over s_current from d, whose steps are done. The block ends it before
        // the next driver is made, because its destructor clears s_current for whichever driver is
        // there.
        Driver closer({{[](HWND w) { Click(w, IDCANCEL); }, false}});
        EXPECT_EQ(2, SKeyFile::Import(path.c_str(), out));
    }
    {
        Driver typer({Type("pw")});
        EXPECT_EQ(1, SKeyFile::Import(path.c_str(), out));
        EXPECT_EQ(40001u, out.m_Uid);
    }
    // The prompt is a static setting of SKeyFile and would otherwise stay in force for later
    // tests.
    SKeyFile::SetPasswordPrompt(NULL);
    SCrypto::DestroyKey(key);
    DeleteFileA(path.c_str());
}

TEST(KeySelectDialog, RefusesAnEmptyPathAndGivesTheTypedOne) {
    CKeySelectDlg dlg(NULL);
    std::string caption, box;
    Driver d({
        {[&](HWND w) {
             caption = Caption(w);
             Click(w, IDOK);
         },
         false},
        {[&](HWND b) {
             box = Caption(b);
             Click(b, IDOK);
         },
         true},
        {[](HWND w) {
             // The path step waits for the box to go, which also shows that the refused empty path
             // left the dialog open.
             SetDlgItemTextA(w, IDC_KEY_PATH, "C:\\keys\\40001.vkf");
             Click(w, IDOK);
         },
         true},
    });
    EXPECT_EQ(IDOK, dlg.DoModal());
    EXPECT_EQ(3u, d.Done());
    EXPECT_EQ(Str(IDS_KEY_CRYPTO_CAPTION) + ", UID " + std::to_string(SDB::GetActiveUser()), caption);
    EXPECT_EQ(CString("C:\\keys\\40001.vkf"), dlg.GetPath());
}

TEST(SaveKeyFileDialog, DontSaveGoesOnCloseStopsAFailedSaveStaysOpen) {
    {
        CSaveKeyFileDlg dlg(theApp.WindowContext(), NULL);
        Driver d({{[](HWND w) { Click(w, IDC_KEY_DONT_SAVE); }, false}});
        EXPECT_EQ(IDOK, dlg.DoModal());
    }
    {
        CSaveKeyFileDlg dlg(theApp.WindowContext(), NULL);
        Driver d({{[](HWND w) { Click(w, IDCANCEL); }, false}});
        EXPECT_EQ(IDCANCEL, dlg.DoModal());
    }
    {
        // The save dialog cancelled: the reminder stays, then "do not save".
        theApp.exportPath.Empty();
        CSaveKeyFileDlg dlg(theApp.WindowContext(), NULL);
        // Equal handles show that the reminder stayed open after the failed save and was not
        // closed and shown anew.
        HWND first = NULL, second = NULL;
        Driver d({{[&](HWND w) {
                       first = w;
                       Click(w, IDC_KEY_SAVE);
                   },
                   false},
                  {[&](HWND w) {
                       second = w;
                       Click(w, IDC_KEY_DONT_SAVE);
                   },
                   false}});
        EXPECT_EQ(IDOK, dlg.DoModal());
        EXPECT_EQ(first, second);
    }
}

}  // namespace
