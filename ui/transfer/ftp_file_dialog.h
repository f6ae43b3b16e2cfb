// CFtpFileDialog: the open dialog of the file-transfer panel's Add command.
// Besides the files named in it, it returns the folders selected in its
// shell view, so that whole folders can join a transfer set; it starts in
// the folder it was left in last time (Prefs\FtpFileOpenPath).
//
// While it runs, the system's dialog frame is routed through it: OK is
// answered here, before the system would open a selected folder instead of
// returning it. The process's current directory is as before when DoModal
// returns (the system's dialog moves it while the user browses).
// User-interface thread only.
#pragma once

#include <afxdlgs.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "transfer/ftp_file_dialog_ids.h"

class CFtpFileDialog : public CFileDialog {
    DECLARE_DYNAMIC(CFtpFileDialog)
public:
    enum { kNameBufferSize = 32000, kStoredFolderSize = 260 };
    typedef std::function<int(LPCSTR text, LPCSTR caption, UINT type, HWND owner)> MessageBoxFn;

    explicit CFtpFileDialog(CWnd* parent);
    ~CFtpFileDialog() override;

    INT_PTR DoModal() override;

    // The chosen files and folders, full paths; valid after DoModal gave IDOK.
    CStringList m_Paths;
    // How "nothing chosen" is told: the program's message box (tests record it).
    MessageBoxFn m_pfnMessageBox;

protected:
    void OnInitDone() override;
    // Fills m_Paths from the view's selected folders and the file-name text;
    // TRUE when something is in it.
    BOOL CollectSelection();

private:
    class CFrame;
    // OK in the frame: TRUE when it ended the dialog with the selection;
    // FALSE once the user was told, for the system's own handling to follow.
    BOOL OnAdd();
    void AddViewFolders(const std::string& folder);

    std::unique_ptr<CFrame> m_pFrame;
    std::vector<char> m_names;
    char m_szInitialFolder[kStoredFolderSize];
};
