// A gallery of the skinned controls in their states, saved as a screenshot
// for a person to look at (skins_gallery.png in the test's folder). It checks
// nothing.
#include <gtest/gtest.h>

#include <string>

#include "skin_controls.h"
#include "skin_dialog.h"
#include "skin_fixture.h"
#include "skin_test_ids.h"

// Puts the controls of one dialog into chosen states with plain window messages, paints them, and
// has an outside program capture the screen. The order matters: the states are set first, a full
// repaint follows, and only then is the capture started. This thread owns the windows, so it must
// go on pumping messages until the capture is over, or they would stop painting. Only a failed
// dialog creation fails the test; a capture that can't start passes unnoticed.
TEST(Gallery, EveryControlSavedAsAScreenshot) {
    ::LoadLibraryA("riched20.dll");
    SkinDialog dlg(IDD_EVERY_CONTROL, NULL);
    // Set before Create, so the flag already holds while the dialog handles its creation messages.
    dlg.m_bHasCustomButton = TRUE;
    ASSERT_TRUE(dlg.Create(IDD_EVERY_CONTROL, NULL));
    dlg.SetWindowPos(&CWnd::wndTopMost, 10, 10, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
    HWND h = dlg.m_hWnd;
    ::SendDlgItemMessageA(h, IDC_PUSH, BM_SETSTATE, TRUE, 0);
    ::CheckDlgButton(h, IDC_CHECK, BST_CHECKED);
    ::CheckDlgButton(h, IDC_RADIO, BST_CHECKED);
    ::SendDlgItemMessageA(h, IDC_PROGRESS, PBM_SETPOS, 60, 0);
    ::SendDlgItemMessageA(h, IDC_SLIDER, TBM_SETRANGE, TRUE, MAKELPARAM(0, 10));
    ::SendDlgItemMessageA(h, IDC_SLIDER, TBM_SETPOS, TRUE, 4);
    ::SendDlgItemMessageA(h, IDC_HOTKEY, HKM_SETHOTKEY, MAKEWORD(VK_F5, HOTKEYF_CONTROL | HOTKEYF_SHIFT), 0);
    ::SetDlgItemTextA(h, IDC_EDIT, "Edit text");
    ::SetDlgItemTextA(h, IDC_DISABLED_EDIT, "Disabled edit");
    for (int i = 0; i < 30; ++i) {
        ::SendDlgItemMessageA(h, IDC_LISTBOX, LB_ADDSTRING, 0, (LPARAM) "List item");
        ::SendDlgItemMessageA(h, IDC_COMBO, CB_ADDSTRING, 0, (LPARAM) "Combo item");
    }
    TCITEMA tab = {TCIF_TEXT};
    tab.pszText = (LPSTR) "First";
    ::SendDlgItemMessageA(h, IDC_TAB, TCM_INSERTITEMA, 0, (LPARAM)&tab);
    tab.pszText = (LPSTR) "Second";
    ::SendDlgItemMessageA(h, IDC_TAB, TCM_INSERTITEMA, 1, (LPARAM)&tab);
    LVCOLUMNA col = {LVCF_TEXT | LVCF_WIDTH};
    col.cx = 80;
    col.pszText = (LPSTR) "Name";
    ::SendDlgItemMessageA(h, IDC_LISTVIEW, LVM_INSERTCOLUMNA, 0, (LPARAM)&col);
    // FromHandlePermanent finds only an object already attached to the window and makes no
    // temporary one. If the tree isn't a CContactTree, the cast gives null and the picture simply
    // shows it empty.
    CContactTree* tree = dynamic_cast<CContactTree*>(CWnd::FromHandlePermanent(::GetDlgItem(h, IDC_TREE)));
    if (tree) {
        HTREEITEM g = tree->InsertItem("Friends", 0, 0, TVI_ROOT, TVI_LAST);
        tree->InsertItem("Alice", 0, 1, g, TVI_LAST);
        tree->ExpandGroup("Friends", TRUE);
    }
    ::RedrawWindow(h, NULL, NULL, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    skintest::Pump(300);

    char dir[MAX_PATH] = "";
    ::GetCurrentDirectoryA(sizeof(dir), dir);
    // The capture is a Unix program, so the Windows path is rewritten: "Z:\work\tests" loses its
    // drive and turns its slashes to become "/work/tests". This relies on the drive being mapped
    // to the Unix root.
    std::string unixPath(dir);
    if (unixPath.size() > 2 && unixPath[1] == ':')
        unixPath = unixPath.substr(2);
    for (char& c : unixPath)
        if (c == '\\')
            c = '/';
    unixPath += "/skins_gallery.png";
    std::string command = "start.exe /unix /usr/bin/import -window root " + unixPath;
    STARTUPINFOA si = {sizeof(si)};
    PROCESS_INFORMATION pi = {};
    // CreateProcessA takes a writable command line, hence &command[0] and not c_str().
    if (::CreateProcessA(NULL, &command[0], NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) {
        // The picture is taken while this thread keeps the windows painted.
        DWORD start = ::GetTickCount();
        // Wakes on input, on process exit or after 50 ms, and gives up after 15 seconds. The
        // unsigned subtraction stays right when the tick count wraps.
        while (::MsgWaitForMultipleObjects(1, &pi.hProcess, FALSE, 50, QS_ALLINPUT) != WAIT_OBJECT_0 &&
               ::GetTickCount() - start < 15000)
            skintest::Pump(0);
        skintest::Pump(1500);  // start.exe returns before import is done
        ::CloseHandle(pi.hThread);
        ::CloseHandle(pi.hProcess);
    }
    std::printf("gallery: %s\n", unixPath.c_str());
    dlg.DestroyWindow();
}
