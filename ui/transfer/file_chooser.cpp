/*
 * Shows the file dialog and appends the chosen paths to the caller's list.
 */
#include "transfer/file_transfer_panel.h"

#include "transfer/ftp_file_dialog.h"

BOOL ChooseFilesAndFolders(CWnd* parent, CStringList& paths) {
    CFtpFileDialog dialog(parent);
    if (dialog.DoModal() != IDOK) return FALSE;
    paths.AddTail(&dialog.m_Paths);
    return !paths.IsEmpty();
}
