// The program's message numbers before the toolkit's (which names some of them as macros).
#include "messages/window_messages.h"

#include "keyfile/key_file_dialogs.h"

#include <afxdlgs.h>
#include <quarry_sdb.h>
#include <tessel.h>

#include "skin_message_box.h"

namespace {

// Pairs of a description and a pattern, separated by bars, with a double bar at the end, as
// CFileDialog expects.
const char kKeyFileFilter[] = "Vantry Security Identifier Files|*.vkf|All Files|*.*||";

// Overwrites the characters in place, then cuts the string to length 0. GetBuffer first gives a
// string that shares its data a buffer of its own, so wiping `typed` right after `m_Password =
// typed` leaves m_Password intact.
void Wipe(CString& s) {
    if (!s.IsEmpty()) SecureZeroMemory(s.GetBuffer(s.GetLength()), (size_t)s.GetLength());
    s.ReleaseBuffer(0);
}

}  // namespace

// ---------------------------------------------------------------- password

CKeyPasswordDlg::CKeyPasswordDlg(int mode, CWnd* parent)
    : CBaseDialog(mode == 0 ? IDD_KEY_PASSWORD_EXPORT : IDD_KEY_PASSWORD_IMPORT, parent), m_Mode(mode), m_State(0) {}

CKeyPasswordDlg::~CKeyPasswordDlg() {
    Wipe(m_First);
    Wipe(m_Password);
}

// Each prompt starts a new entry: the edit is emptied and takes the focus, so a confirmation is
// never typed behind the first password.
void CKeyPasswordDlg::ShowPrompt(int id) {
    m_Prompt = GetStrByID(id, NULL);
    ::SetDlgItemTextA(m_hWnd, IDC_KEY_PROMPT, m_Prompt);
    ::SetDlgItemTextA(m_hWnd, IDC_KEY_PASSWORD, "");
    ::SetFocus(::GetDlgItem(m_hWnd, IDC_KEY_PASSWORD));
}

BOOL CKeyPasswordDlg::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    ShowPrompt(m_Mode == 0 ? IDS_KEY_PROMPT_EXPORT : IDS_KEY_PROMPT_IMPORT);
    return FALSE;   // the focus is in the edit
}

// Import takes the text at once, even an empty one. Export needs two rounds: state 0 keeps the
// entry in m_First, state 1 compares with it. "abc" followed by "abd" returns to state 0 and both
// must be typed again; "abc" twice ends with IDOK.
void CKeyPasswordDlg::OnOK() {
    CString typed;
    GetDlgItemText(IDC_KEY_PASSWORD, typed);
    if (m_Mode != 0) {
        m_Password = typed;
        Wipe(typed);
        EndDialog(IDOK);
        return;
    }
    if (m_State == 0) {
        // A key file protected by nothing is not written: the first entry
        // must hold something.
        if (typed.IsEmpty()) {
            MessageBeep(MB_ICONEXCLAMATION);
            ShowPrompt(IDS_KEY_PROMPT_EXPORT);
            return;
        }
        m_First = typed;
        Wipe(typed);
        m_State = 1;
        ShowPrompt(IDS_KEY_PROMPT_CONFIRM);
        return;
    }
    if (typed != m_First) {
        Wipe(typed);
        Wipe(m_First);
        ::ShowMessageBox(GetStrByID(IDS_KEY_CONFIRM_MISMATCH, NULL), "", MB_OK | MB_ICONEXCLAMATION, this);
        // Back to a first entry: in state 1 the next text would be compared with the m_First just
        // emptied.
        m_State = 0;
        ShowPrompt(IDS_KEY_PROMPT_EXPORT);
        return;
    }
    m_Password = typed;
    Wipe(typed);
    Wipe(m_First);
    EndDialog(IDOK);
}

// Returns the result of DoModal. The caller's string is written on IDOK alone, so a cancel leaves
// it as it was; the copy has to happen before dlg goes, since its destructor wipes m_Password.
int RunKeyPasswordDialog(int mode, CString* password) {
    CWnd* over = CWnd::FromHandle(GetActiveWindow());
    CKeyPasswordDlg dlg(mode, over);
    INT_PTR r = dlg.DoModal();
    if (r == IDOK && password) *password = dlg.m_Password;
    return (int)r;
}

// ---------------------------------------------------------------- key selection

BEGIN_MESSAGE_MAP(CKeySelectDlg, CBaseDialog)
    ON_BN_CLICKED(IDC_KEY_CHOOSE, OnChoose)
END_MESSAGE_MAP()

CKeySelectDlg::CKeySelectDlg(CWnd* parent) : CBaseDialog(IDD_KEY_SELECT, parent) {}

// A path that the caller puts in m_Path before DoModal appears as the first choice.
BOOL CKeySelectDlg::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    CString caption;
    caption.Format("%s, UID %lu", (LPCSTR)GetStrByID(IDS_KEY_CRYPTO_CAPTION, NULL),
                   (unsigned long)SDB::GetActiveUser());
    SetWindowText(caption);
    ::SetDlgItemTextA(m_hWnd, IDC_KEY_PATH, m_Path);
    return TRUE;
}

// The chosen path goes to the edit, not to m_Path, so it can still be changed by hand until OnOK
// reads it. OFN_NOCHANGEDIR keeps browsing from moving the process's current directory.
void CKeySelectDlg::OnChoose() {
    CString current;
    GetDlgItemText(IDC_KEY_PATH, current);
    CFileDialog dlg(TRUE, "vkf", current, OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST,
                    kKeyFileFilter, this);
    if (dlg.DoModal() == IDOK) ::SetDlgItemTextA(m_hWnd, IDC_KEY_PATH, dlg.GetPathName());
}

// A typed path is taken as it stands; an empty one keeps the dialog open.
void CKeySelectDlg::OnOK() {
    GetDlgItemText(IDC_KEY_PATH, m_Path);
    if (m_Path.IsEmpty()) {
        ::ShowMessageBox(GetStrByID(IDS_KEY_PATH_UNUSABLE, NULL), "", MB_OK | MB_ICONEXCLAMATION, this);
        return;
    }
    EndDialog(IDOK);
}

// ---------------------------------------------------------------- save reminder

BEGIN_MESSAGE_MAP(CSaveKeyFileDlg, CBaseDialog)
    ON_BN_CLICKED(IDC_KEY_SAVE, OnSave)
    ON_BN_CLICKED(IDC_KEY_DONT_SAVE, OnDontSave)
END_MESSAGE_MAP()

CSaveKeyFileDlg::CSaveKeyFileDlg(const SWindowContext& context, CWnd* parent)
    : CBaseDialog(IDD_SAVE_KEY_FILE, parent), m_pOpener(context.opener) {}

void CSaveKeyFileDlg::OnSave() {
    // An error or a cancelled save keeps the reminder open.
    if (m_pOpener->ExportKeyFile(this) == 1) EndDialog(IDOK);
}

// Ends with the same IDOK as a finished save, so that result says that the user has decided, not
// that a key file was written.
void CSaveKeyFileDlg::OnDontSave() { EndDialog(IDOK); }
