// The account page's server mode, as the registration wizard uses it.
#include "prefs/account_page.h"

#include <tessel.h>
#include <scoped_handle.h>

#include "settings/accounts.h"

BEGIN_MESSAGE_MAP(CAccountPage, CPrefPage)
ON_CBN_SELCHANGE(IDC_ACCOUNT_COMBO, OnSelChange)
END_MESSAGE_MAP()

CAccountPage::CAccountPage(const SWindowContext& context)
    : m_ServerCount(0), m_Current(-1), m_pPrevEdit(NULL), m_pAccount(context.settings), m_bNewAccount(TRUE) {
    // The settings are loaded before they are installed below, so code that asks for the settings
    // under edit finds them filled from the start.
    m_Settings.Load();
    // The former pointer has to be read before the next line replaces it; the destructor puts it
    // back.
    m_pPrevEdit = m_pAccount->EditSettings();
    m_pAccount->SetEditSettings(&m_Settings);
}

// Puts the former settings back only while this page's own are still installed. If something else
// has been installed since, that newer pointer is left as it is.
CAccountPage::~CAccountPage() {
    if (m_pAccount->EditSettings() == &m_Settings) m_pAccount->SetEditSettings(m_pPrevEdit);
}

CString CAccountPage::GetTitle() { return GetStrByID(IDS_ACCOUNT_PAGE_TITLE, NULL); }

BOOL CAccountPage::OnInitDialog() {
    CPrefPage::OnInitDialog();
    // Server mode: nothing of the account list's own controls.
    for (int id : {IDC_ACCOUNT_DELETE, IDC_ACCOUNT_AUTOSTART, IDC_ACCOUNT_AUTO_ONLINE})
        if (CWnd* w = GetDlgItem(id)) w->ShowWindow(SW_HIDE);
    // The limit holds for typing only; the texts TakeSelection sets are bounded by its own buffer.
    SendDlgItemMessage(IDC_ACCOUNT_COMMENT, EM_LIMITTEXT, 259, 0);
    // The result is not used: the page opens even when no listed server matches.
    FillServers();
    return TRUE;
}

BOOL CAccountPage::FillServers() {
    CComboBox* combo = (CComboBox*)GetDlgItem(IDC_ACCOUNT_COMBO);
    if (combo == NULL) return FALSE;
    combo->ResetContent();
    // A separate copy from the store, used to name the server that was active before. m_Settings
    // cannot serve for this, as TakeSelection changes it.
    SConnectionSettings active;
    active.Load();
    int found = -1;
    m_ServerCount = 0;
    ScopedRegKey servers;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, GetRegServers(), 0, KEY_READ, servers.Receive()) == ERROR_SUCCESS) {
        for (DWORD i = 0; i < 1000; ++i) {
            char name[256];
            // The call takes the buffer size in and gives the name's length back in the same
            // variable, so it is set anew for each key.
            DWORD len = sizeof(name);
            if (RegEnumKeyExA(servers.Get(), i, name, &len, NULL, NULL, NULL, NULL) != ERROR_SUCCESS) break;
            char address[260] = {0};
            // One byte is held back because registry strings need not end in a zero; the last byte
            // of the cleared buffer then ends the text.
            DWORD type = 0, size = sizeof(address) - 1;
            ScopedRegKey entry;
            BOOL hasAddress = FALSE;
            if (RegOpenKeyExA(servers.Get(), name, 0, KEY_READ, entry.Receive()) == ERROR_SUCCESS) {
                hasAddress =
                    RegQueryValueExA(entry.Get(), "ServerIP", NULL, &type, (BYTE*)address, &size) == ERROR_SUCCESS &&
                    type == REG_SZ;
            }
            // An entry without a text ServerIP is neither listed nor counted.
            if (!hasAddress) continue;
            int index = combo->AddString(name);
            ++m_ServerCount;
            if (m_PreviousServer.IsEmpty() && active.m_ServerAddress == address) m_PreviousServer = name;
            if (found < 0 && m_Settings.m_ServerAddress == address) found = index;
        }
    }
    if (found < 0) return FALSE;
    // m_Current starts at -1, so the first match is activated. Filling again with the same match
    // skips the activation but still reads the entry below.
    if (found != m_Current) {
        CString name;
        combo->GetLBText(found, name);
        ActivateAccount(name, TRUE);
        m_Current = found;
    }
    combo->SetCurSel(found);
    // SetCurSel sends no CBN_SELCHANGE, so OnSelChange does not run and the entry must be read
    // here.
    TakeSelection();
    return TRUE;
}

void CAccountPage::OnSelChange() {
    CComboBox* combo = (CComboBox*)GetDlgItem(IDC_ACCOUNT_COMBO);
    int sel = combo ? combo->GetCurSel() : -1;
    if (sel < 0) return;
    CString name;
    combo->GetLBText(sel, name);
    ActivateAccount(name, TRUE);
    m_Current = sel;
    TakeSelection();
}

// Sets the hint first, so it stays when nothing is selected or the entry has no comment. Address
// and port are read one by one: a value that is absent or of the wrong type leaves the setting as
// it was.
void CAccountPage::TakeSelection() {
    SetDlgItemText(IDC_ACCOUNT_COMMENT, GetStrByID(IDS_ACCOUNT_COMMENT_HINT, NULL));
    CComboBox* combo = (CComboBox*)GetDlgItem(IDC_ACCOUNT_COMBO);
    int sel = combo ? combo->GetCurSel() : -1;
    if (sel < 0) return;
    CString name, path;
    combo->GetLBText(sel, name);
    path.Format("%s\\%s", (LPCSTR)GetRegServers(), (LPCSTR)name);
    ScopedRegKey entry;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, entry.Receive()) != ERROR_SUCCESS) return;
    char text[261] = {0};
    DWORD type = 0, size = sizeof(text) - 1;
    if (RegQueryValueExA(entry.Get(), GetStrByID(10239, NULL), NULL, &type, (BYTE*)text, &size) == ERROR_SUCCESS &&
        type == REG_SZ)
        SetDlgItemText(IDC_ACCOUNT_COMMENT, text);
    char address[260] = {0};
    // The query above has overwritten size with the length it found, so it is set again.
    size = sizeof(address) - 1;
    if (RegQueryValueExA(entry.Get(), "ServerIP", NULL, &type, (BYTE*)address, &size) == ERROR_SUCCESS &&
        type == REG_SZ)
        m_Settings.m_ServerAddress = address;
    DWORD port = 0;
    size = sizeof(port);
    // A stored 0 or 70000 is passed over and the port under edit stays.
    if (RegQueryValueExA(entry.Get(), "ServerPort", NULL, &type, (BYTE*)&port, &size) == ERROR_SUCCESS &&
        type == REG_DWORD && port > 0 && port <= 65535)
        m_Settings.m_ServerPort = port;
}

// Copies no server data: the selection has already written address and port into m_Settings.
BOOL CAccountPage::OnApply() {
    if (!UpdateData(TRUE)) return FALSE;
    return TRUE;
}
