#include "transfer/file_transfer_panel.h"

#include <commdlg.h>

// Until the chooser of files and folders is in: the system's open dialog,
// files only.
BOOL ChooseFilesAndFolders(CWnd* parent, CStringList& paths) {
    char buffer[32000] = {0};
    OPENFILENAMEA ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = parent != NULL ? parent->m_hWnd : NULL;
    ofn.lpstrFile = buffer;
    ofn.nMaxFile = sizeof buffer;
    ofn.lpstrTitle = "Select Files and Folders";
    ofn.Flags = OFN_EXPLORER | OFN_ALLOWMULTISELECT | OFN_HIDEREADONLY | OFN_FILEMUSTEXIST;
    if (!::GetOpenFileNameA(&ofn)) return FALSE;
    CString folder = buffer;
    const char* next = buffer + folder.GetLength() + 1;
    if (*next == 0) {
        paths.AddTail(folder);
        return TRUE;
    }
    if (folder.Right(1) != "\\") folder += "\\";
    for (; *next != 0; next += strlen(next) + 1) paths.AddTail(folder + next);
    return !paths.IsEmpty();
}
