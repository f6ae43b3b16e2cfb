// The main window's about box (system-menu item kCmdAbout, and the main
// menu's about command, which sends it).
#include "main/main_dialog.h"

#include "main/about_dlg.h"

namespace {

// Forgets the box when it ends, however DoModal returns.
class CAboutOpen {
public:
    CAboutOpen(CWnd*& slot, CWnd* box) : m_slot(slot) { m_slot = box; }
    ~CAboutOpen() { m_slot = NULL; }

private:
    CWnd*& m_slot;
};

}  // namespace

void CMainDlg::RunAboutBox() {
    // A second request while the box runs (one may come from outside) shows the same box.
    if (m_pAbout) {
        if (m_pAbout->m_hWnd) m_pAbout->SetForegroundWindow();
        return;
    }
    CAboutDlg box(this);
    CAboutOpen open(m_pAbout, &box);
    box.DoModal();
}
