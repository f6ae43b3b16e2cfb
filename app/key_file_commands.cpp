// The key-file commands of the application object: the import behind the
// start-up's key selection and the export behind the save commands.
#include "app/vantry_app.h"

#include <afxdlgs.h>
#include <quarry_sdb.h>
#include <sigilon.h>
#include <tessel.h>

#include "keyfile/key_file_dialogs.h"
#include "app/key_file_mail.h"
#include "keyfile/key_file.h"
#include "mail/mail_accounts.h"

// The mail check as the key file carries it: the state byte, the period and
// the stored accounts with their passwords (the file's sections are sealed).
void FillKeyFileMail(SKeyFileMail* mail) {
    DWORD period = 0;
    mail->m_CheckFlags = ReadMailCheckSettings(&period);
    mail->m_Period = period;
    SMailAccountList accounts;
    accounts.Load(FALSE);
    POSITION pos = accounts.m_List.GetHeadPosition();
    while (pos != NULL) {
        const SMailAccount& a = accounts.m_List.GetNext(pos);
        SKeyFileMailAccount out;
        out.m_Description = a.m_strDescription;
        out.m_Login = a.m_strLogin;
        out.m_Server = a.m_strServer;
        out.m_Password = a.m_strPassword;
        mail->m_Accounts.push_back(out);
    }
}

namespace {

const char kKeyFileFilter[] = "Vantry Security Identifier Files|*.vkf|All Files|*.*||";

// The key file's password comes from the password dialog unless another
// prompt was installed (tests).
void EnsurePasswordPrompt() {
    if (!SKeyFile::GetPasswordPrompt()) SKeyFile::SetPasswordPrompt(RunKeyPasswordDialog);
}

}  // namespace

int CVantryClientApp::ImportKeyFile(const char* path, CryptoKey* key) {
    EnsurePasswordPrompt();
    SKeyFile file;
    if (key) file.m_Key.Attach(key->Detach());
    int r = SKeyFile::Import(path, file);
    // The record's key (the file's on success, the caller's otherwise) goes back.
    if (key) key->Attach(file.m_Key.Detach());
    return r;
}

BOOL CVantryClientApp::ChooseKeyFile(CString* path) {
    CKeySelectDlg dlg(NULL);
    if (dlg.DoModal() != IDOK) return FALSE;
    *path = dlg.GetPath();
    return !path->IsEmpty();
}

BOOL CVantryClientApp::ChooseExportPath(CString* path) {
    CString name;
    name.Format("%lu.vkf", (unsigned long)SDB::GetActiveUser());
    CFileDialog dlg(FALSE, NULL, name, OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST,
                    kKeyFileFilter, NULL);
    if (dlg.DoModal() != IDOK) return FALSE;
    *path = dlg.GetPathName();
    return TRUE;
}

int CVantryClientApp::ExportKeyFile(CWnd* owner) {
    CString path;
    if (!ChooseExportPath(&path) || path.IsEmpty()) return 2;
    // A name without an extension gets ours.
    int slash = path.ReverseFind('\\');
    if (path.Find('.', slash + 1) < 0) path += ".vkf";
    SKeyFileSource source;
    source.uid = SDB::GetActiveUser();
    source.hPersonalKey = m_hPersonalKey;
    source.settings = m_SharedSettings.Snapshot();
    FillKeyFileMail(&source.mail);
    EnsurePasswordPrompt();
    int r = SKeyFile::Export(path, source);
    if (r == 2) return 2;
    HWND wnd = owner ? owner->GetSafeHwnd() : NULL;
    ShowMessageBox(GetStrByID(r == 1 ? IDS_KEYFILE_EXPORTED : IDS_KEYFILE_EXPORT_FAILED, NULL),
                   GetStrByID(IDS_CAPTION, NULL), r == 1 ? MB_OK | MB_ICONINFORMATION : MB_OK | MB_ICONEXCLAMATION,
                   wnd);
    return r;
}
