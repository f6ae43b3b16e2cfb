/*
 * Shows a version text and a web link, and while the window is open holds a system-wide hot key
 * that starts a second program. Opening runs in a fixed order: the fonts are made first, then the
 * base class's initialization attaches the controls and fills them through DoDataExchange, and the
 * hot key comes last. Mouse handling rests on one hit test of the link's rectangle, used for both
 * the cursor and the click. The link and the tool are both started through the replaceable
 * s_pfnShellOpen.
 */
#include "main/about_dlg.h"

#include <shellapi.h>
#include <tessel.h>

#include "quarry_version.h"

namespace {

enum { IDS_PRODUCT_ADDRESS = 737 };

// The default behind s_pfnShellOpen. The initializer sets the structure's size, which the call
// requires, and zeroes the remaining fields.
BOOL ShellOpen(HWND owner, LPCSTR verb, LPCSTR file, int show) {
    SHELLEXECUTEINFOA info = {sizeof info};
    // The caller stays silent when the file is not there.
    info.fMask = SEE_MASK_FLAG_NO_UI;
    info.hwnd = owner;
    info.lpVerb = verb;
    info.lpFile = file;
    info.nShow = show;
    return ::ShellExecuteExA(&info);
}

// The folder comes without its last backslash: "C:\App\x.exe" gives "C:\App". A result of MAX_PATH
// means that the path was cut, so it counts as a failure; the empty string then keeps
// StartMonitorTool from starting anything.
CString ProgramFolder() {
    char path[MAX_PATH] = {0};
    DWORD n = ::GetModuleFileNameA(NULL, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return CString();
    CString folder(path);
    int slash = folder.ReverseFind('\\');
    return slash < 0 ? CString() : folder.Left(slash);
}

// Only a web address is handed to the shell as a link.
BOOL IsWebAddress(const CString& text) {
    CString lower = text;
    lower.MakeLower();
    return lower.Find("http://") == 0 || lower.Find("https://") == 0;
}

}  // namespace

const char CAboutDlg::kMonitorTool[] = "VTX_Monitore.exe";
CAboutDlg::ShellOpenFn CAboutDlg::s_pfnShellOpen = &ShellOpen;

BEGIN_MESSAGE_MAP(CAboutDlg, SkinDialog)
    ON_WM_CTLCOLOR()
    ON_WM_SETCURSOR()
    ON_WM_LBUTTONUP()
    ON_WM_HOTKEY()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

CAboutDlg::CAboutDlg(CWnd* parent) : SkinDialog(IDD, parent), m_strToolFolder(ProgramFolder()) {}

CAboutDlg::~CAboutDlg() {}

// Line one is field 9; line two joins fields 3, 12 and 10 with dots and adds the build text in
// brackets; line three is fields 5 and 1.
CString CAboutDlg::BuildVersionText() {
    CString text = GetVersionInfo(9) + "\r\n";
    text += FileVersionNormalize(GetVersionInfo(3)) + "." + GetVersionInfo(12) + "." + GetVersionInfo(10);
    text += " (" + GetBuidInfo() + ")\r\n";
    text += GetVersionInfo(5) + " " + GetVersionInfo(1);
    return text;
}

void CAboutDlg::DoDataExchange(CDataExchange* pDX) {
    SkinDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_ABOUT_LINK, m_link);
    DDX_Control(pDX, IDC_ABOUT_VERSION, m_version);
    // Only when filling the controls: m_strVersion must be built before DDX_Text below copies it
    // to the window. The link's text set here is also the address that OpenLink reads back.
    if (!pDX->m_bSaveAndValidate) {
        m_strVersion = BuildVersionText();
        m_link.SetWindowText(GetStrByID(IDS_PRODUCT_ADDRESS, NULL));
        if (m_linkFont.GetSafeHandle()) m_link.SetFont(&m_linkFont);
    }
    DDX_Text(pDX, IDC_ABOUT_VERSION, m_strVersion);
}

BOOL CAboutDlg::OnInitDialog() {
    // Before the base call, which leads to DoDataExchange: the link font is applied there only if
    // its handle already exists.
    MakeFonts();
    SkinDialog::OnInitDialog();
    // The program's icons, shared (the system frees them with the module).
    HINSTANCE res = AfxGetResourceHandle();
    HICON small = (HICON)::LoadImageA(res, MAKEINTRESOURCEA(kSmallIcon), IMAGE_ICON, 16, 16, LR_SHARED);
    HICON big = (HICON)::LoadImageA(res, MAKEINTRESOURCEA(kProgramIcon), IMAGE_ICON, 0, 0, LR_SHARED | LR_DEFAULTSIZE);
    if (big) SetDialogIcon(big, TRUE);
    if (small) SetDialogIcon(small, FALSE);
    if (CWnd* name = GetDlgItem(IDC_ABOUT_NAME))
        if (m_nameFont.GetSafeHandle()) name->SetFont(&m_nameFont);
    // F10 is tried only after F1 fails, and m_nHotKey stays 0 when both do. Both share kHotKeyId,
    // so OnHotKey needs no case for which key was had.
    const UINT modifiers = MOD_ALT | MOD_CONTROL | MOD_SHIFT;
    if (::RegisterHotKey(m_hWnd, kHotKeyId, modifiers, VK_F1))
        m_nHotKey = VK_F1;
    else if (::RegisterHotKey(m_hWnd, kHotKeyId, modifiers, VK_F10))
        m_nHotKey = VK_F10;
    return TRUE;
}

void CAboutDlg::MakeFonts() {
    LOGFONTA lf = {};
    if (::GetObjectA(::GetStockObject(ANSI_VAR_FONT), sizeof lf, &lf)) {
        lf.lfUnderline = TRUE;
        m_linkFont.CreateFontIndirect(&lf);
    }
    // The name in the dialog's face, larger and bold.
    LOGFONTA name = {};
    HFONT dialogFont = (HFONT)::GetStockObject(DEFAULT_GUI_FONT);
    if (::GetObjectA(dialogFont, sizeof name, &name)) {
        // A negative height is a character height and grows by half in whole numbers: -11 * 3 / 2
        // gives -16. Zero or a positive height takes the fixed -16.
        name.lfHeight = name.lfHeight < 0 ? name.lfHeight * 3 / 2 : -16;
        name.lfWeight = FW_BOLD;
        m_nameFont.CreateFontIndirect(&name);
    }
}

void CAboutDlg::OnDestroy() {
    // The system drops a window's keys with it; said here so it does not depend on that.
    if (m_nHotKey) ::UnregisterHotKey(m_hWnd, kHotKeyId);
    m_nHotKey = 0;
    SkinDialog::OnDestroy();
}

HBRUSH CAboutDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    HBRUSH brush = SkinDialog::OnCtlColor(pDC, pWnd, nCtlColor);
    // After the base call, so that its colours do not replace these; its brush still paints the
    // background.
    if (pWnd && pWnd->m_hWnd == m_link.m_hWnd) {
        pDC->SetTextColor(kLinkColor);
        pDC->SetBkMode(TRANSPARENT);
    }
    return brush;
}

// Takes dialog client coordinates. GetWindowRect answers in screen coordinates, hence the
// conversion before the test.
BOOL CAboutDlg::OverLink(CPoint client) const {
    if (!m_link.m_hWnd) return FALSE;
    CRect r;
    m_link.GetWindowRect(&r);
    ScreenToClient(&r);
    return r.PtInRect(client);
}

// WM_SETCURSOR carries no position, so the cursor is asked for it. TRUE ends the handling;
// otherwise the default cursor would replace the hand.
BOOL CAboutDlg::OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message) {
    CPoint at;
    ::GetCursorPos(&at);
    ScreenToClient(&at);
    if (OverLink(at)) {
        HCURSOR hand = ::LoadCursorA(AfxGetResourceHandle(), MAKEINTRESOURCEA(IDC_LINK_CURSOR));
        if (!hand) hand = ::LoadCursorA(NULL, IDC_HAND);
        ::SetCursor(hand);
        return TRUE;
    }
    return SkinDialog::OnSetCursor(pWnd, nHitTest, message);
}

void CAboutDlg::OnLButtonUp(UINT nFlags, CPoint point) {
    if (OverLink(point)) {
        OpenLink();
        return;
    }
    SkinDialog::OnLButtonUp(nFlags, point);
}

// Text that does not pass IsWebAddress makes the click do nothing. The NULL verb asks the shell
// for its default action.
void CAboutDlg::OpenLink() {
    CString address;
    m_link.GetWindowText(address);
    if (IsWebAddress(address)) s_pfnShellOpen(m_hWnd, NULL, address, SW_SHOW);
}

void CAboutDlg::OnHotKey(UINT nHotKeyId, UINT, UINT) {
    if (nHotKeyId == kHotKeyId) StartMonitorTool();
}

void CAboutDlg::StartMonitorTool() {
    if (m_strToolFolder.IsEmpty()) return;
    // By its full path: a tool of that name elsewhere on the search path never runs.
    CString tool = m_strToolFolder + "\\" + kMonitorTool;
    DWORD attributes = ::GetFileAttributesA(tool);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
    char previous[MAX_PATH] = {0};
    // The tool is started with its own folder as the current directory. That directory belongs to
    // the whole process, so it is put back afterwards, but only if it was read: 0 means failure,
    // and MAX_PATH or more means that the buffer was too small.
    DWORD n = ::GetCurrentDirectoryA(MAX_PATH, previous);
    ::SetCurrentDirectoryA(m_strToolFolder);
    s_pfnShellOpen(m_hWnd, "Open", tool, SW_SHOWNORMAL);
    if (n > 0 && n < MAX_PATH) ::SetCurrentDirectoryA(previous);
}
