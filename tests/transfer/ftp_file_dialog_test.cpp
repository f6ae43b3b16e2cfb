// The file-transfer panel's file and folder chooser, driven as a user drives
// it: DoModal runs on the test's thread, a second thread finds the dialog's
// window, selects rows of its shell view, puts names into its file-name box
// (what the view itself does for selected files) and presses its buttons.
// The names' split is checked on its own against a table.
#include <gtest/gtest.h>

#include <afxdlgs.h>
#include <dlgs.h>
#include <tessel.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "folder_tree.h"
#include "transfer/ftp_file_dialog.h"
#include "transfer/ftp_file_names.h"

namespace {

// The limit for each single wait of the driving thread, so that an event that does not come fails
// the test instead of blocking the thread for good.
const DWORD kWaitMs = 10000;
// The driver finds the window by this title, so it has to match the dialog's title to the letter.
const char kTitle[] = "Select Files and Folders";
const char kPrefs[] = "Prefs";
const char kFolderValue[] = "FtpFileOpenPath";

TEST(FtpFileNames, SplitsAsTheFileNameBoxWritesThem) {
    struct Case {
        // Text without quotes is one name, blanks included. Once quotes are used, each quoted
        // piece is a name of its own, with or without a blank between two of them, and a missing
        // closing quote lets the name run to the end. Blanks alone and empty quotes give no name.
        const char* text;
        std::vector<std::string> names;
    } cases[] = {
        {"", {}},
        {"   ", {}},
        {"\"\"", {}},
        {"one.txt", {"one.txt"}},
        {"one two.txt", {"one two.txt"}},
        {"\"one two.txt\"", {"one two.txt"}},
        {"  \"one two.txt\"  ", {"one two.txt"}},
        {"\"a b.txt\" \"c.txt\" ", {"a b.txt", "c.txt"}},
        {"\"a\"\"b\"", {"a", "b"}},
        {"\"unclosed name", {"unclosed name"}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.names, ftp_file_names::SplitNames(c.text)) << c.text;
}

TEST(FtpFileNames, FolderGetsOneBackslash) {
    // The backslash is added only where it is missing. An empty folder stays empty, since a lone
    // backslash would point to the root of the current drive.
    EXPECT_EQ("C:\\dir\\", ftp_file_names::FolderPrefix("C:\\dir"));
    EXPECT_EQ("C:\\", ftp_file_names::FolderPrefix("C:\\"));
    EXPECT_EQ("", ftp_file_names::FolderPrefix(""));
}

// The chooser as the panel makes it, with its box recorded and its moments
// (ready, folder changed) told to the driving thread.
class CDrivenDialog : public CFtpFileDialog {
public:
    // Ready and ended happen once and stay true, so their events are manual-reset and a late wait
    // still succeeds. The folder can change several times, so that event resets itself with each
    // wait that takes it.
    CDrivenDialog()
        : CFtpFileDialog(NULL), m_ready(CreateEventA(NULL, TRUE, FALSE, NULL)),
          m_folderChanged(CreateEventA(NULL, FALSE, FALSE, NULL)), m_ended(CreateEventA(NULL, TRUE, FALSE, NULL)) {
        // Takes the place of the real message box, which would hold up the dialog's thread, and
        // with it the driver's Click, until somebody answered it. It runs while Click is being
        // handled, so the driver may read both lists as soon as Click has returned.
        m_pfnMessageBox = [this](LPCSTR text, LPCSTR, UINT, HWND owner) {
            m_boxes.push_back(text);
            m_boxOwners.push_back(owner);
            return IDOK;
        };
    }
    ~CDrivenDialog() override {
        CloseHandle(m_ready);
        CloseHandle(m_folderChanged);
        CloseHandle(m_ended);
    }
    // Sorted, because the order in which the view reports its selection is not part of what is
    // tested. Expected lists have to be sorted as well.
    std::vector<std::string> Paths() const {
        std::vector<std::string> v;
        for (POSITION pos = m_Paths.GetHeadPosition(); pos != NULL;) v.push_back((LPCSTR)m_Paths.GetNext(pos));
        std::sort(v.begin(), v.end());
        return v;
    }

    HANDLE m_ready;
    HANDLE m_folderChanged;
    HANDLE m_ended;
    std::vector<std::string> m_boxes;
    std::vector<HWND> m_boxOwners;

protected:
    // The base class goes first, so that texts and hidden controls are in their final state when
    // the driver is let loose.
    void OnInitDone() override {
        CFtpFileDialog::OnInitDone();
        SetEvent(m_ready);
    }
    void OnFolderChange() override { SetEvent(m_folderChanged); }
    // Signals that the window is really going away. The tests for Enter and for a double click on
    // a file wait for this, since those actions are posted and return at once.
    afx_msg void OnDestroy() {
        CFtpFileDialog::OnDestroy();
        SetEvent(m_ended);
    }
    DECLARE_MESSAGE_MAP()
};

// Without this entry WM_DESTROY would go to the base class only and m_ended would not be set.
BEGIN_MESSAGE_MAP(CDrivenDialog, CFtpFileDialog)
    ON_WM_DESTROY()
END_MESSAGE_MAP()

// What a user does in the dialog, from the driving thread.
class Driver {
public:
    explicit Driver(CDrivenDialog& dialog) : m_dialog(dialog) {}

    // The wait comes first because the window may exist before it is set up. #32770 is the window
    // class of all Windows dialogs, so it is the title that singles this one out.
    bool Find() {
        if (WaitForSingleObject(m_dialog.m_ready, kWaitMs) != WAIT_OBJECT_0) return false;
        m_frame = FindWindowA("#32770", kTitle);
        return m_frame != NULL;
    }
    HWND Frame() const { return m_frame; }
    // The view lies inside the frame's lst2 child. It is looked up on each use and not kept,
    // because going to another folder can replace the view's window.
    HWND List() const { return FindWindowExA(GetDlgItem(m_frame, lst2), NULL, WC_LISTVIEWA, NULL); }
    bool IsOpen() const { return IsWindow(m_frame) && IsWindowVisible(m_frame); }

    // Looks for the row's whole label from the start of the list and gives -1 when there is none.
    // Passing a pointer in the message works because both threads are in the same process.
    int Row(const std::string& name) const {
        LVFINDINFOA find = {};
        find.flags = LVFI_STRING;
        find.psz = name.c_str();
        return (int)SendMessageA(List(), LVM_FINDITEMA, (WPARAM)-1, (LPARAM)&find);
    }
    // Exactly these rows selected, as clicks with Ctrl would leave them.
    bool Select(const std::vector<std::string>& names) {
        // Index -1 addresses all rows, so the first message clears whatever was selected, and an
        // empty list of names simply leaves nothing selected. The named rows are then added one at
        // a time, and the last one ends up with the focus.
        LVITEMA item = {};
        item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        item.state = 0;
        SendMessageA(List(), LVM_SETITEMSTATE, (WPARAM)-1, (LPARAM)&item);
        for (const std::string& name : names) {
            int row = Row(name);
            if (row < 0) {
                ADD_FAILURE() << "no row " << name << " in the view";
                return false;
            }
            item.state = LVIS_SELECTED | LVIS_FOCUSED;
            SendMessageA(List(), LVM_SETITEMSTATE, (WPARAM)row, (LPARAM)&item);
        }
        return true;
    }
    HWND NameBox() const {
        // The dialog has a combo box for the name in one style and a plain edit field in the
        // other, so the second is tried when the first is absent.
        HWND box = GetDlgItem(m_frame, cmb13);
        return box != NULL ? box : GetDlgItem(m_frame, edt1);
    }
    void Type(const std::string& text) { SendMessageA(NameBox(), WM_SETTEXT, 0, (LPARAM)text.c_str()); }
    std::string Typed() const {
        char text[4096] = "";
        SendMessageA(NameBox(), WM_GETTEXT, sizeof text, (LPARAM)text);
        return text;
    }
    // Returns once the dialog has handled the click.
    void Click(int id) { SendMessageA(GetDlgItem(m_frame, id), BM_CLICK, 0, 0); }
    // Enter pressed in the view; TRUE when the dialog then ended.
    bool PressEnterInView() {
        // Posted and not sent, so that the keys pass through the dialog's message loop as real
        // ones do; a sent message would go to the view directly. The lParam holds repeat count 1
        // and scan code 0x1C, and the key-up adds the two top bits that mark a release.
        PostMessageA(List(), WM_KEYDOWN, VK_RETURN, 0x001C0001);
        PostMessageA(List(), WM_KEYUP, VK_RETURN, 0xC01C0001);
        return WaitForSingleObject(m_dialog.m_ended, kWaitMs) == WAIT_OBJECT_0;
    }
    // A double click on a row; then waits for the event given.
    bool DoubleClick(const std::string& name, HANDLE then) {
        if (!Select({name})) return false;
        RECT rc = {};
        // LVM_GETITEMRECT reads from rc.left which rectangle is wanted before it fills the
        // structure. The middle of the label is used because a click beside the text might not hit
        // the row: a label from 20 to 80 is hit at 50.
        rc.left = LVIR_LABEL;
        SendMessageA(List(), LVM_GETITEMRECT, (WPARAM)Row(name), (LPARAM)&rc);
        // Clears a signal left from an earlier folder change, which would otherwise end the wait
        // before this click has had its effect. It has to come before the click is posted.
        ResetEvent(m_dialog.m_folderChanged);
        LPARAM middle = MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
        PostMessageA(List(), WM_LBUTTONDBLCLK, MK_LBUTTON, middle);
        return WaitForSingleObject(then, kWaitMs) == WAIT_OBJECT_0;
    }
    // The view showing that folder.
    bool Open(const std::string& name) { return DoubleClick(name, m_dialog.m_folderChanged); }
    // The common dialog itself answers this message, so it has to go to the frame, and only while
    // the dialog is open.
    std::string Folder() const {
        char path[MAX_PATH] = "";
        SendMessageA(m_frame, CDM_GETFOLDERPATH, sizeof path, (LPARAM)path);
        return path;
    }

private:
    CDrivenDialog& m_dialog;
    HWND m_frame = NULL;
};

// DoModal on this thread, script on another; whatever the script leaves
// open is cancelled, so that DoModal returns.
INT_PTR RunDialog(CDrivenDialog& dialog, const std::function<void(Driver&)>& script) {
    std::thread driving([&] {
        Driver driver(dialog);
        if (!driver.Find()) {
            ADD_FAILURE() << "no dialog titled " << kTitle;
            return;
        }
        script(driver);
        // Also catches scripts that return early, for example when a row was not found. The
        // message is posted, so this thread does not depend on the dialog handling it.
        if (driver.IsOpen()) PostMessageA(driver.Frame(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    });
    INT_PTR result = dialog.DoModal();
    // The scripts write their findings to the test's local variables by reference. After the join
    // they are complete and can be checked without a lock.
    driving.join();
    return result;
}

std::string StoredFolder() {
    char folder[CFtpFileDialog::kStoredFolderSize] = "";
    // A text that cannot be a folder, so that a missing value and an empty one can be told apart.
    if (!ReadKey(kPrefs, kFolderValue, folder, sizeof folder, REGROOT_PRODUCT_CU)) return "(none)";
    return folder;
}

std::string CurrentDirectory() {
    char path[MAX_PATH] = "";
    GetCurrentDirectoryA(sizeof path, path);
    return path;
}

// A folder of the test's own with two folders (one with a blank in its
// name, one with a folder inside) and two files; the dialog starts in it.
class FtpFileDialogTest : public ::testing::Test {
protected:
    // Remembers the current directory and the user's stored folder before either is changed, for
    // TearDown to restore.
    void SetUp() override {
        m_cwd = CurrentDirectory();
        m_hadFolder = ReadKey(kPrefs, kFolderValue, m_savedFolder, sizeof m_savedFolder, REGROOT_PRODUCT_CU) != 0;
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        m_root = std::string(temp) + "vantry_chooser_" + std::to_string(GetCurrentProcessId());
        DeleteFolderTree(m_root);
        // The order matters: the empty string makes the root itself, and each parent comes before
        // its child, since CreateDirectoryA makes only the last folder of a path.
        for (const char* folder : {"", "\\alpha", "\\alpha\\inner", "\\beta gamma", "\\cwd"})
            ASSERT_TRUE(CreateDirectoryA((m_root + folder).c_str(), NULL)) << folder;
        for (const char* file : {"\\one two.txt", "\\three.txt"}) {
            HANDLE h = CreateFileA((m_root + file).c_str(), GENERIC_WRITE, 0, NULL, CREATE_NEW, 0, NULL);
            ASSERT_NE(INVALID_HANDLE_VALUE, h) << file;
            CloseHandle(h);
        }
        // The dialog opens in the stored folder, so this is how the test's own folder comes up
        // without any browsing.
        ASSERT_TRUE(WriteKey(kPrefs, kFolderValue, m_root.c_str(), REGROOT_PRODUCT_CU));
    }
    void TearDown() override {
        // Out of the test's folder first: a current directory cannot be removed.
        SetCurrentDirectoryA(m_cwd.c_str());
        // A value that was not there before is deleted again and not stored as an empty text.
        if (m_hadFolder)
            WriteKey(kPrefs, kFolderValue, m_savedFolder, REGROOT_PRODUCT_CU);
        else
            DeleteKey(kPrefs, kFolderValue, REGROOT_PRODUCT_CU);
        DeleteFolderTree(m_root);
    }
    std::string In(const std::string& name) const { return m_root + "\\" + name; }

    std::string m_root;
    std::string m_cwd;
    bool m_hadFolder = false;
    // Holds something to restore only when m_hadFolder is set.
    char m_savedFolder[CFtpFileDialog::kStoredFolderSize] = "";
};

TEST_F(FtpFileDialogTest, ShowsAsTheAddDialogInTheStoredFolder) {
    CDrivenDialog dialog;
    std::string folder, okText, filter;
    int filters = 0;
    // Collects the controls that are shown although they should not be, so the expected list is
    // empty and a failure prints the ids concerned.
    std::vector<int> visible;
    INT_PTR result = RunDialog(dialog, [&](Driver& d) {
        folder = d.Folder();
        char text[256] = "";
        GetDlgItemTextA(d.Frame(), IDOK, text, sizeof text);
        okText = text;
        for (int id : {edt1, cmb13, stc3}) {
            HWND control = GetDlgItem(d.Frame(), id);
            if (control != NULL && IsWindowVisible(control)) visible.push_back(id);
        }
        // The placeholder belongs to the dialog's own template, which is a child dialog inside the
        // frame. Not finding it is recorded as well, or a wrong lookup would pass as hidden.
        HWND placeholder = GetDlgItem(FindWindowExA(d.Frame(), NULL, "#32770", NULL), IDC_FTP_FILE_STANDARD);
        if (placeholder == NULL || IsWindowVisible(placeholder)) visible.push_back(IDC_FTP_FILE_STANDARD);
        HWND types = GetDlgItem(d.Frame(), cmb1);
        filters = (int)SendMessageA(types, CB_GETCOUNT, 0, 0);
        SendMessageA(types, CB_GETLBTEXT, 0, (LPARAM)text);
        filter = text;
        d.Click(IDCANCEL);
    });
    EXPECT_EQ(IDCANCEL, result);
    EXPECT_EQ(m_root, folder);
    EXPECT_EQ("Add", okText);
    EXPECT_EQ(std::vector<int>(), visible) << "the file-name box, its label and the placeholder are hidden";
    EXPECT_EQ(5, filters);
    EXPECT_EQ("All Files (*.*)", filter);
    EXPECT_TRUE(dialog.m_Paths.IsEmpty());
    EXPECT_TRUE(dialog.m_boxes.empty());
}

TEST_F(FtpFileDialogTest, TwoSelectedFoldersWithNothingTypedAreReturned) {
    CDrivenDialog dialog;
    // The starting text shows whether the script got as far as reading the box, since an empty box
    // is the expected result.
    std::string typed = "(not read)";
    INT_PTR result = RunDialog(dialog, [&](Driver& d) {
        // Folders do not appear in the file-name box, so OK has to take them from the selection in
        // the view.
        if (!d.Select({"alpha", "beta gamma"})) return;
        typed = d.Typed();
        d.Click(IDOK);
    });
    EXPECT_EQ(IDOK, result);
    EXPECT_EQ("", typed) << "the view puts no folder into the file-name box";
    EXPECT_EQ((std::vector<std::string>{In("alpha"), In("beta gamma")}), dialog.Paths());
    EXPECT_TRUE(dialog.m_boxes.empty());
}

// Names as they stand in the file-name box: typed, or put there by the view
// for selected files (with quotes when there are several).
TEST_F(FtpFileDialogTest, NamesInTheFileNameBoxGiveOnePathEach) {
    std::string many;
    std::vector<std::string> manyPaths;
    // Each of the first ten names takes 39 characters with its quotes and blank, the last two take
    // 40 each, which makes 470 in all.
    for (int i = 0; i < 12; ++i) {
        std::string name = "a rather long file name number " + std::to_string(i) + ".txt";
        many += "\"" + name + "\" ";
        manyPaths.push_back(In(name));
    }
    ASSERT_GE(many.size(), 260u) << "longer than the first read of the box";
    // As text, the name with number 10 comes before the one with number 2, so the order of the
    // loop is not the sorted order that Paths returns.
    std::sort(manyPaths.begin(), manyPaths.end());
    // Typed names are not checked for existence, as the row with new file.txt shows. In the last
    // row the file stands in the box while the folder is only selected, and each must come out
    // exactly once.
    struct Case {
        const char* what;
        std::vector<std::string> select;
        std::string typed;
        std::vector<std::string> paths;
    } cases[] = {
        {"a blank inside", {}, "one two.txt", {In("one two.txt")}},
        {"a blank inside, quoted", {}, "\"one two.txt\"", {In("one two.txt")}},
        {"several quoted", {}, "\"one two.txt\" \"three.txt\"", {In("one two.txt"), In("three.txt")}},
        {"a name not there yet", {}, "new file.txt", {In("new file.txt")}},
        {"longer than a path", {}, many, manyPaths},
        {"one file selected", {"one two.txt"}, "", {In("one two.txt")}},
        {"two files selected", {"one two.txt", "three.txt"}, "", {In("one two.txt"), In("three.txt")}},
        {"a file and a folder selected", {"three.txt", "alpha"}, "", {In("alpha"), In("three.txt")}},
    };
    for (const Case& c : cases) {
        CDrivenDialog dialog;
        INT_PTR result = RunDialog(dialog, [&](Driver& d) {
            if (!d.Select(c.select)) return;
            // The text is set after the selection, since selecting files makes the view write to
            // the same box. With an empty typed the box keeps what the view put there.
            if (!c.typed.empty()) d.Type(c.typed);
            d.Click(IDOK);
        });
        EXPECT_EQ(IDOK, result) << c.what;
        EXPECT_EQ(c.paths, dialog.Paths()) << c.what;
        EXPECT_TRUE(dialog.m_boxes.empty()) << c.what;
    }
}

TEST_F(FtpFileDialogTest, EnterOnASelectedFolderAddsItInsteadOfOpeningIt) {
    CDrivenDialog dialog;
    bool ended = false;
    INT_PTR result = RunDialog(dialog, [&](Driver& d) {
        // Enter on a folder would normally open it in the view, and the dialog would stay. Here
        // m_ended has to be signalled instead.
        if (d.Select({"alpha"})) ended = d.PressEnterInView();
    });
    EXPECT_TRUE(ended);
    EXPECT_EQ(IDOK, result);
    EXPECT_EQ(std::vector<std::string>{In("alpha")}, dialog.Paths());
    // The stored folder is the one that was shown, not alpha, which was chosen in it.
    EXPECT_EQ(m_root, StoredFolder());
}

TEST_F(FtpFileDialogTest, DoubleClickOnAFileAddsIt) {
    CDrivenDialog dialog;
    bool ended = false;
    // The wait is for the end of the dialog and not for a folder change, because a double click on
    // a file closes the dialog.
    INT_PTR result = RunDialog(dialog, [&](Driver& d) { ended = d.DoubleClick("three.txt", dialog.m_ended); });
    EXPECT_TRUE(ended);
    EXPECT_EQ(IDOK, result);
    EXPECT_EQ(std::vector<std::string>{In("three.txt")}, dialog.Paths());
}

TEST_F(FtpFileDialogTest, NothingChosenShowsTheBoxAndTheDialogStays) {
    CDrivenDialog dialog;
    bool openAfterBox = false;
    HWND frame = NULL;
    std::vector<std::string> boxesAfterFirst;
    INT_PTR result = RunDialog(dialog, [&](Driver& d) {
        frame = d.Frame();
        d.Click(IDOK);
        // Copied before the second click, so the check concerns the first one alone.
        boxesAfterFirst = dialog.m_boxes;
        openAfterBox = d.IsOpen();
        // Still usable: a choice made now is returned.
        if (d.Select({"beta gamma"})) d.Click(IDOK);
    });
    EXPECT_EQ(std::vector<std::string>{"Please select a file or a folder"}, boxesAfterFirst);
    EXPECT_EQ(std::vector<HWND>{frame}, dialog.m_boxOwners) << "the box is the dialog's";
    EXPECT_TRUE(openAfterBox);
    EXPECT_EQ(IDOK, result);
    EXPECT_EQ(std::vector<std::string>{In("beta gamma")}, dialog.Paths());
}

TEST_F(FtpFileDialogTest, LastFolderIsStoredAndOpensTheNextDialog) {
    {
        CDrivenDialog dialog;
        bool opened = false;
        std::string folder;
        INT_PTR result = RunDialog(dialog, [&](Driver& d) {
            // Open returns only after the folder has changed, so the row for inner is looked up in
            // the view of alpha and not in the one before.
            opened = d.Open("alpha");
            folder = d.Folder();
            if (opened && d.Select({"inner"})) d.Click(IDOK);
        });
        ASSERT_TRUE(opened) << "a double click on a folder opens it";
        EXPECT_EQ(In("alpha"), folder);
        EXPECT_EQ(IDOK, result);
        EXPECT_EQ(std::vector<std::string>{In("alpha\\inner")}, dialog.Paths());
        EXPECT_EQ(In("alpha"), StoredFolder()) << "the folder shown, not the one chosen";
    }
    {
        CDrivenDialog dialog;
        std::string folder;
        INT_PTR result = RunDialog(dialog, [&](Driver& d) {
            // Nothing is opened in this second dialog: it shows alpha only because the first one
            // stored it.
            folder = d.Folder();
            d.Click(IDCANCEL);
        });
        EXPECT_EQ(IDCANCEL, result);
        EXPECT_EQ(In("alpha"), folder);
        EXPECT_EQ(In("alpha"), StoredFolder()) << "a cancelled dialog stores nothing";
    }
}

TEST_F(FtpFileDialogTest, NothingChosenStoresNoFolder) {
    CDrivenDialog dialog;
    INT_PTR result = RunDialog(dialog, [&](Driver& d) {
        // After alpha is opened nothing in it is selected, so OK brings up the box and the dialog
        // stays until Cancel. Browsing alone must not change the stored folder, which is therefore
        // still the root.
        if (d.Open("alpha")) d.Click(IDOK);
        d.Click(IDCANCEL);
    });
    EXPECT_EQ(IDCANCEL, result);
    EXPECT_EQ(1u, dialog.m_boxes.size());
    EXPECT_EQ(m_root, StoredFolder());
}

TEST_F(FtpFileDialogTest, CurrentDirectoryIsLeftAsItWas) {
    // A folder that is neither the one the dialog starts in nor one it visits, so any change of
    // the current directory would show. Windows file dialogs can change it for the whole process
    // when a file is chosen.
    ASSERT_TRUE(SetCurrentDirectoryA(In("cwd").c_str()));
    CDrivenDialog dialog;
    // Checked before DoModal as well, so that a change made by the constructor can be told from
    // one made while browsing.
    EXPECT_EQ(In("cwd"), CurrentDirectory()) << "once the dialog is built";
    bool opened = false;
    INT_PTR result = RunDialog(dialog, [&](Driver& d) {
        opened = d.Open("alpha");
        if (opened && d.Select({"inner"})) d.Click(IDOK);
    });
    EXPECT_TRUE(opened);
    EXPECT_EQ(IDOK, result);
    EXPECT_EQ(In("cwd"), CurrentDirectory()) << "after browsing and choosing";
}

}  // namespace
