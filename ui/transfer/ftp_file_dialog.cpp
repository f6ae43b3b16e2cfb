/*
 * Runs the system's open dialog but answers its OK itself, so that folders selected in the list
 * come back along with files. Once OnInitDone has subclassed the frame window, CFrame hands the OK
 * command to OnAdd, which has CollectSelection fill m_Paths, stores the folder and ends the
 * dialog. The name buffer and the start folder are members because the system's structure only
 * points at them. DoModal wraps the run and puts the current directory back.
 */
#include "transfer/ftp_file_dialog.h"

#include <tessel.h>

#include <dlgs.h>

#include "skin_message_box.h"
#include "transfer/ftp_file_names.h"

static_assert(IDC_FTP_FILE_STANDARD == stc32, "the system finds the placeholder of a child template by this id");

IMPLEMENT_DYNAMIC(CFtpFileDialog, CFileDialog)

namespace {

const char kTitle[] = "Select Files and Folders";
const char kFilter[] =
    "All Files (*.*)|*.*|"
    "Audio Files (*.aif;*.aiff;*.cda;*.mp3;*.mp4;*.vqf;*.wav;*.wave)|"
    "*.aif;*.aiff;*.cda;*.mp3;*.mp4;*.vqf;*.wav;*.wave|"
    "Video Files (*.bup;*.ifo;*.vob;*.avi;*.mov;*.mpeg;*.mpg;*.mp4)|*.bup;*.ifo;*.vob;*.avi;*.mov;*.mpeg;*.mpg;*.mp4|"
    "Documents (*.doc;*.ppt;*.xls;*.txt;*.pdf)|*.doc;*.ppt;*.xls;*.txt;*.pdf|"
    "Pictures (*.bmp;*.gif;*.ico;*.jfif;*.jpeg;*.jpg;*.pcx;*.png;*.tga;*.tif;*.wmf)|"
    "*.bmp;*.gif;*.ico;*.jfif;*.jpeg;*.jpg;*.pcx;*.png;*.tga;*.tif;*.wmf||";
const char kNothingChosen[] = "Please select a file or a folder";
const char kPrefs[] = "Prefs";
const char kFolderValue[] = "FtpFileOpenPath";

// OFN_NOCHANGEDIR puts the current directory back where the system honours
// it; DoModal does so itself for the systems that do not.
const DWORD kFlags = OFN_EXPLORER | OFN_ALLOWMULTISELECT | OFN_ENABLETEMPLATE | OFN_HIDEREADONLY |
                     OFN_OVERWRITEPROMPT | OFN_NOCHANGEDIR;

int ProgramBox(LPCSTR text, LPCSTR caption, UINT type, HWND owner) {
    return ShowMessageBox(text, caption, type, CWnd::FromHandle(owner));
}

bool IsFolder(const std::string& path) {
    // A missing path yields INVALID_FILE_ATTRIBUTES, which has all bits set, so the directory bit
    // alone would take it for a folder.
    DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string CurrentDirectory() {
    DWORD size = ::GetCurrentDirectoryA(0, NULL);
    std::vector<char> buffer(size + 1, '\0');
    // On success the call returns the length without the terminator; a result as large as the
    // buffer means it did not fit. The empty string then tells DoModal to restore nothing.
    DWORD got = ::GetCurrentDirectoryA((DWORD)buffer.size(), buffer.data());
    return got > 0 && got < buffer.size() ? std::string(buffer.data(), got) : std::string();
}

}  // namespace

// The system's dialog frame, holding the OK button.
class CFtpFileDialog::CFrame : public CWnd {
public:
    explicit CFrame(CFtpFileDialog& dialog) : m_dialog(dialog) {}

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // The button, the Enter key and a double-clicked file all come as this command.
        if (message == WM_COMMAND && LOWORD(wParam) == IDOK && HIWORD(wParam) == BN_CLICKED && m_dialog.OnAdd())
            return 0;
        return CWnd::WindowProc(message, wParam, lParam);
    }

private:
    CFtpFileDialog& m_dialog;
};

CFtpFileDialog::CFtpFileDialog(CWnd* parent)
    : CFileDialog(TRUE, NULL, NULL, kFlags, kFilter, parent), m_pfnMessageBox(ProgramBox),
      m_pFrame(new CFrame(*this)), m_names(kNameBufferSize, '\0') {
    m_ofn.lpstrFile = m_names.data();
    m_ofn.nMaxFile = kNameBufferSize;
    m_ofn.lpstrTitle = kTitle;
    m_ofn.lpTemplateName = MAKEINTRESOURCE(IDD_FTP_FILE_DIALOG);
    m_szInitialFolder[0] = '\0';
    // An absent or empty value leaves lpstrInitialDir unset, and the system picks the start
    // folder.
    if (ReadKey(kPrefs, kFolderValue, m_szInitialFolder, sizeof m_szInitialFolder, REGROOT_PRODUCT_CU) &&
        m_szInitialFolder[0] != '\0')
        m_ofn.lpstrInitialDir = m_szInitialFolder;
}

CFtpFileDialog::~CFtpFileDialog() = default;

INT_PTR CFtpFileDialog::DoModal() {
    m_Paths.RemoveAll();
    const std::string before = CurrentDirectory();
    INT_PTR result = CFileDialog::DoModal();
    if (!before.empty()) ::SetCurrentDirectoryA(before.c_str());
    return result;
}

void CFtpFileDialog::OnInitDone() {
    HideControl(edt1);
    HideControl(cmb13);
    HideControl(stc3);
    SetControlText(IDOK, "Add");
    // The placeholder only marks the place; some systems leave its text showing.
    if (CWnd* placeholder = GetDlgItem(IDC_FTP_FILE_STANDARD)) placeholder->ShowWindow(SW_HIDE);
    // m_hWnd is the child template's window; the OK button belongs to its parent, so the parent is
    // what gets subclassed. The test keeps an attached frame from being subclassed twice.
    if (m_pFrame->m_hWnd == NULL) m_pFrame->SubclassWindow(::GetParent(m_hWnd));
}

BOOL CFtpFileDialog::OnAdd() {
    if (CollectSelection()) {
        CString folder = GetFolderPath();
        // Only what the next dialog can read back is stored.
        if (folder.GetLength() > 0 && folder.GetLength() < kStoredFolderSize)
            WriteKey(kPrefs, kFolderValue, (LPCSTR)folder, REGROOT_PRODUCT_CU);
        ::EndDialog(m_pFrame->m_hWnd, IDOK);
        return TRUE;
    }
    m_pfnMessageBox(kNothingChosen, NULL, MB_OK | MB_ICONEXCLAMATION, m_pFrame->m_hWnd);
    return FALSE;
}

// Folders go in first and every path is added at the head, so the list ends up in reverse: folders
// a and b with files c.txt and d.txt give d.txt, c.txt, b, a.
BOOL CFtpFileDialog::CollectSelection() {
    m_Paths.RemoveAll();
    const std::string folder = ftp_file_names::FolderPrefix((LPCSTR)GetFolderPath());
    // A place of the shell's own (the computer, the network) holds no paths.
    if (folder.empty()) return FALSE;
    AddViewFolders(folder);
    for (const std::string& name : ftp_file_names::SplitNames((LPCSTR)GetFileName()))
        m_Paths.AddHead((folder + name).c_str());
    return !m_Paths.IsEmpty();
}

void CFtpFileDialog::AddViewFolders(const std::string& folder) {
    // The list view sits inside the window with id lst2. Where either is absent, only the typed
    // names count.
    HWND view = ::GetDlgItem(m_pFrame->m_hWnd, lst2);
    HWND list = view != NULL ? ::FindWindowExA(view, NULL, WC_LISTVIEWA, NULL) : NULL;
    if (list == NULL) return;
    const int count = ListView_GetItemCount(list);
    char text[MAX_PATH];
    int row = -1;
    // Each search starts after the row found last, beginning at -1 for the first row; the count
    // bounds the loop even if the list changes meanwhile.
    for (int seen = 0; seen < count; ++seen) {
        row = ListView_GetNextItem(list, row, LVNI_SELECTED);
        if (row < 0) break;
        text[0] = '\0';
        ListView_GetItemText(list, row, 0, text, sizeof text);
        if (text[0] == '\0') continue;
        std::string path = folder + text;
        // Selected files are passed over here because the file-name text already supplies them.
        if (IsFolder(path)) m_Paths.AddHead(path.c_str());
    }
}
