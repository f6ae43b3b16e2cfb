/*
 * Lets the user pick a picture while a child template previews it. The constructor sets the start
 * folder and template, OnInitDone attaches the preview control, and each OnFileNameChange passes
 * the selected file to Preview. DoModal stores the chosen file's folder, which the next
 * constructor reads.
 */
#include "userinfo/picture_file_dialog.h"

#include <tessel.h>

#include "base_dialog.h"

const char CPictureFileDialog::kFolderKey[] = "Window\\Dialogs";
const char CPictureFileDialog::kFolderValue[] = "DirPicture";

CPictureFileDialog::CPictureFileDialog(BOOL open, const char* defaultExt, const char* fileName, DWORD flags,
                                       const char* filter, CWnd* parent)
    : CFileDialog(open, defaultExt, fileName, flags | OFN_ENABLETEMPLATE, filter, parent), m_bFirstChange(TRUE) {
    char folder[MAX_PATH] = {0};
    if (ReadKey(kFolderKey, kFolderValue, folder, sizeof folder, REGROOT_PRODUCT_CU) == 1 && folder[0])
        m_strInitialFolder = folder;
    else
        m_strInitialFolder = "Images";
    // The structure keeps only a pointer into m_strInitialFolder, so the string must stay
    // unchanged until the dialog has run.
    m_ofn.lpstrInitialDir = m_strInitialFolder;
    m_ofn.lpTemplateName = MAKEINTRESOURCEA(IDD_PICTURE_PREVIEW);
    m_ofn.hInstance = AfxGetResourceHandle();
}

INT_PTR CPictureFileDialog::DoModal() {
    INT_PTR r = CFileDialog::DoModal();
    if (r == IDOK) {
        // The folder of the choice, for the next time.
        CString path = GetPathName();
        // "C:\Pics\me.bmp" has its last backslash at 7, so "C:\Pics" is stored.
        int cut = path.ReverseFind('\\');
        if (cut > 0) {
            CString folder = path.Left(cut);
            WriteKey(kFolderKey, kFolderValue, (LPCSTR)folder, REGROOT_PRODUCT_CU);
        }
    }
    return r;
}

void CPictureFileDialog::OnInitDone() {
    CFileDialog::OnInitDone();
    HWND frame = ::GetParent(m_hWnd);
    if (CWnd* owner = CWnd::FromHandle(frame)) {
        HICON icon = AfxGetApp() ? AfxGetApp()->LoadIcon(128) : NULL;
        if (icon) owner->SetIcon(icon, TRUE);
    }
    // The file type is the filter's business, the name the list's.
    ::SendMessageA(frame, CDM_HIDECONTROL, stc2, 0);
    ::EnableWindow(::GetDlgItem(frame, edt1), FALSE);
    ::EnableWindow(::GetDlgItem(frame, cmb13), FALSE);
    // Must come before the first Preview, which returns at once while the control has no window.
    m_Preview.SubclassDlgItem(IDC_PREVIEW_PICTURE, this);
    Preview("");
}

void CPictureFileDialog::Preview(const char* path) {
    if (!m_Preview.m_hWnd) return;
    // An empty path and a file that fails to load both hide the picture and blank the numbers;
    // only the failed file gets the "not supported" text.
    BOOL loaded = path && *path && m_Preview.LoadFile(path);
    if (!loaded) {
        SetDlgItemText(IDC_PREVIEW_FORMAT, path && *path ? (LPCSTR)GetStrByID(IDS_NOT_SUPPORTED, NULL) : "");
        for (UINT id : {IDC_PREVIEW_WIDTH, IDC_PREVIEW_HEIGHT, IDC_PREVIEW_COLOURS}) SetDlgItemText(id, "");
        m_Preview.ShowWindow(SW_HIDE);
        return;
    }
    int w = 0, h = 0, bpp = 0;
    m_Preview.m_pImage->GetInfo(&w, &h, &bpp);
    CString n;
    n.Format("%d", w);
    SetDlgItemText(IDC_PREVIEW_WIDTH, n);
    n.Format("%d", h);
    SetDlgItemText(IDC_PREVIEW_HEIGHT, n);
    // Colours are two to the power of the depth: 8 bits give 256, 24 give 16777216. From 32 bits
    // on the largest 32-bit value is shown, since shifting a 32-bit long that far is undefined.
    n.Format("%lu", bpp >= 32 ? 0xFFFFFFFFul : (1ul << bpp));
    SetDlgItemText(IDC_PREVIEW_COLOURS, n);
    SetDlgItemText(IDC_PREVIEW_FORMAT, m_Preview.m_pImage->FormatName());
    // Fitted into the frame, inside its border and caption line.
    CRect frame;
    GetDlgItem(IDC_PREVIEW_FRAME)->GetWindowRect(&frame);
    ScreenToClient(&frame);
    // Together the two calls take 2 off each side, 7 off the top and 3 off the bottom.
    frame.DeflateRect(2, 5);
    frame.OffsetRect(0, 2);
    int x = 0, y = 0, fw = frame.Width(), fh = frame.Height();
    // FitRect gets the room in fw and fh and changes all four values; x and y are then offsets
    // from the frame's corner.
    m_Preview.m_pImage->FitRect(&x, &y, &fw, &fh);
    m_Preview.SetWindowPos(NULL, frame.left + x, frame.top + y, fw, fh, SWP_NOZORDER | SWP_SHOWWINDOW);
    m_Preview.Invalidate();
}

void CPictureFileDialog::OnFileNameChange() {
    if (m_bFirstChange) {
        // The first change comes as the dialog opens: the list takes the focus.
        m_bFirstChange = FALSE;
        ::SetFocus(::GetDlgItem(::GetParent(m_hWnd), lst1));
    }
    char path[MAX_PATH] = {0};
    if (::SendMessageA(::GetParent(m_hWnd), CDM_GETFILEPATH, sizeof path, (LPARAM)path) <= 0) path[0] = 0;
    // An empty path has no attributes either, so no selection and a selected folder both clear the
    // preview.
    DWORD attributes = ::GetFileAttributesA(path);
    Preview(attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY) ? path : "");
}
