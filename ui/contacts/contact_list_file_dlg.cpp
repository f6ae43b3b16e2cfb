// The contact-list file dialog (240): chooses the VRL file, opens it and
// says how the model's export or import ended.
#include "contacts/contact_dialogs.h"

#include <io.h>

#include <afxdlgs.h>
#include <commdlg.h>

#include <tessel.h>

#include "contacts/contact_list.h"
#include "skin_message_box.h"

using namespace contact_dialogs;

// Asks for a file path, typed or picked, and exports the contact list to it or imports the list
// from it. m_bExport, given to the constructor, selects the texts, the chooser, the open mode and
// the model call. OnChoose only fills in the path field; OnOK reads that field, opens the file and
// hands it to m_ctx.contacts. The dialog ends only when the model returns 0, so after an error the
// user can correct the path.
BEGIN_MESSAGE_MAP(CContactListFileDlg, CBaseDialog)
    ON_BN_CLICKED(IDC_LF_CHOOSE, OnChoose)
END_MESSAGE_MAP()

namespace {

// Pairs of label and pattern, ended by an empty string: the written \0 closes the last pattern and
// the literal's own terminator ends the list.
const char kFilter[] = "Vantry Contact List Files\0*.vrl\0All Files\0*.*\0";

BOOL SystemChoose(BOOL isExport, CString& path, HWND owner) {
    char file[MAX_PATH] = "";
    // Cut to fit: at most MAX_PATH - 1 = 259 characters of the path are offered. The caller's path
    // changes only when a file is chosen.
    lstrcpynA(file, path, sizeof file);
    OPENFILENAMEA ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = kFilter;
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrDefExt = "vrl";
    ofn.Flags = CContactListFileDlg::FileDialogFlags(isExport);
    BOOL ok = isExport ? ::GetSaveFileNameA(&ofn) : ::GetOpenFileNameA(&ofn);
    if (ok) path = file;
    return ok;
}

}  // namespace

CContactListFileDlg::CContactListFileDlg(BOOL isExport, const SWindowContext& context, CWnd* parent)
    : CBaseDialog(IDD_CONTACT_LIST_FILE, parent), m_bExport(isExport), m_pfnBox(NULL), m_pfnChoose(NULL),
      m_ctx(context) {}

// An export names a file that may not exist yet: only the open dialog
// insists on an existing one.
DWORD CContactListFileDlg::FileDialogFlags(BOOL isExport) {
    DWORD flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    if (!isExport) flags |= OFN_FILEMUSTEXIST;
    return flags;
}

BOOL CContactListFileDlg::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    if (m_bExport) {
        SetWindowText(GetStrByID(STR_EXPORT_CAPTION, NULL));
        SetDlgItemText(IDOK, GetStrByID(STR_EXPORT_BUTTON, NULL));
    }
    SetDlgItemText(IDC_LF_PATH, m_Path);
    return TRUE;
}

int CContactListFileDlg::Box(LPCSTR text, UINT type) {
    CString caption = GetStrByID(STR_CAPTION, NULL);
    if (m_pfnBox) return m_pfnBox(m_hWnd, text, caption, type);
    return ::ShowMessageBox(text, caption, type, this);
}

void CContactListFileDlg::OnChoose() {
    CString path;
    GetDlgItemText(IDC_LF_PATH, path);
    // An empty field gets a suggestion from the user's own UID, such as 12345.vrl; it reaches the
    // field only if the choice is confirmed.
    if (path.IsEmpty()) path.Format("%lu.vrl", (unsigned long)m_ctx.ownUid);
    BOOL chosen = m_pfnChoose ? m_pfnChoose(m_bExport, path, m_hWnd) : SystemChoose(m_bExport, path, m_hWnd);
    if (chosen) SetDlgItemText(IDC_LF_PATH, path);
}

void CContactListFileDlg::OnOK() {
    // Removes the message of an earlier attempt before this one is judged.
    SetDlgItemText(IDC_LF_STATUS, "");
    GetDlgItemText(IDC_LF_PATH, m_Path);
    if (m_Path.IsEmpty()) {
        SetDlgItemText(IDC_LF_STATUS, GetStrByID(STR_NO_PATH, NULL));
        return;
    }
    if (m_ctx.contacts == NULL) return;
    // Mode 0 tests only that the path exists. An export skips the test because it may create the
    // file.
    if (!m_bExport && _access(m_Path, 0) != 0) {
        SetDlgItemText(IDC_LF_STATUS, GetStrByID(STR_FILE_NOT_FOUND, NULL));
        return;
    }
    CFile file;
    // modeCreate makes a missing file and empties an existing one as it opens, before the model
    // writes anything.
    UINT mode = m_bExport ? (CFile::modeCreate | CFile::modeWrite) : CFile::modeRead;
    if (!file.Open(m_Path, mode)) {
        Box(GetStrByID(STR_FILE_OPEN_FAILED, NULL), MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // The model closes the file in every case; it shows a damaged file's
    // box itself (string 10411).
    WORD result = m_bExport ? m_ctx.contacts->ExportToFile(&file) : m_ctx.contacts->ImportFromFile(&file);
    if (result == 0) {
        EndDialog(IDOK);
        return;
    }
    if (m_bExport) Box(GetStrByID(STR_EXPORT_FAILED, NULL), MB_OK | MB_ICONEXCLAMATION);
}
