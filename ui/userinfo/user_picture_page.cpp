/*
 * Shows one user's picture and replaces it, either from a chosen file or from data received from
 * that user. The host window supplies the UID, the mode and the contact list; Init turns the first
 * two into the path of the stored picture. Choose then either stores a file at once or starts a
 * request whose answer arrives later in OnPictureReceived. Both ways meet in FitAndSave, which
 * scales, saves and has the result shown. It measures the area control, so the page must have been
 * created first. m_Path is the file that Clear deletes.
 */
#include "userinfo/user_picture_page.h"

#include <quarry_errors.h>
#include <quarry_paths.h>
#include <quarry_stores.h>
#include <quarry_records.h>
#include <tessel.h>
#include <vic32.h>

#include "list_helpers.h"
#include "contacts/contact_list.h"
#include "transaction/presence_status.h"
#include "userinfo/picture_file_dialog.h"
#include "userinfo/user_info_dlg.h"
#include "windows/wnd_manager.h"
#include "wire/picture_format.h"

// Both texts also stand for a picture that could not be stored, for want of a path, a folder or a
// complete write.
const char CUserPicturePage::kRefused[] = "The picture received is damaged, too large or not a picture.";
const char CUserPicturePage::kNotUsable[] = "The file is damaged, too large or not a picture.";

namespace {

// What a picture's header says, from memory, by the library's bounded
// readers; FALSE when no reader takes it or it is larger than a picture may be.
BOOL PictureHeaderFits(const BYTE* data, DWORD size) {
    typedef int (*InfoFn)(const void*, unsigned, VicInfo*);
    InfoFn info = NULL;
    // The format is taken from the leading bytes, not from a file name, and picks the one reader
    // that is tried.
    switch (picture_format::Sniff(data, size)) {
    case picture_format::BMP: info = vic_bmp_info_mem; break;
    case picture_format::GIF: info = vic_gif_info_mem; break;
    case picture_format::JPEG: info = vic_jpeg_info_mem; break;
    case picture_format::PNG: info = vic_png_info_mem; break;
    case picture_format::TIFF: info = vic_tiff_info_mem; break;
    default: return FALSE;
    }
    VicInfo vi = {};
    if (info(data, size, &vi) != VIC_OK) return FALSE;
    // Multiplied in 64 bits: 70000 by 70000 is 4,900,000,000, which would wrap in 32 bits and
    // could pass as a small picture.
    return vi.width > 0 && vi.height > 0 && (long long)vi.width * vi.height <= picture_format::kMaxPixels;
}

BOOL DefaultChooseFile(CWnd* owner, CString& path) {
    CString filter = GetStrByID(CUserPicturePage::IDS_FILTER, NULL);
    // OFN_NOCHANGEDIR keeps browsing from moving the process's current directory, on which
    // relative paths depend.
    CPictureFileDialog dlg(TRUE, NULL, NULL,
                           OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST, filter, owner);
    if (dlg.DoModal() != IDOK) return FALSE;
    path = dlg.GetPathName();
    return TRUE;
}

}  // namespace

BEGIN_MESSAGE_MAP(CUserPicturePage, CBaseDialog)
    ON_BN_CLICKED(IDC_PICTURE_CHOOSE, OnChoose)
    ON_BN_CLICKED(IDC_PICTURE_CLEAR, OnClear)
END_MESSAGE_MAP()

CUserPicturePage::CUserPicturePage(CUserInfoDlg* host)
    : CBaseDialog(IDD_USER_PICTURE, NULL), m_ChooseFile(DefaultChooseFile), m_pHost(host) {}

BOOL CUserPicturePage::CreatePage(CWnd* parent) { return CBaseDialog::Create(IDD_USER_PICTURE, parent); }

BOOL CUserPicturePage::OnInitDialog() {
    // Bound before the skin walk, which then takes them as they are.
    m_Area.SubclassDlgItem(IDC_PICTURE_AREA, this);
    m_Picture.SubclassDlgItem(IDC_PICTURE_IMAGE, this);
    CBaseDialog::OnInitDialog();
    return TRUE;
}

// Without the area's window the size is 0 by 0, which FitAndSave refuses.
CSize CUserPicturePage::PictureArea() const {
    CRect r;
    if (m_Area.m_hWnd) m_Area.GetClientRect(&r);
    return r.Size();
}

void CUserPicturePage::Init(int mode) {
    const DWORD uid = m_pHost->m_Uid;
    CString path;
    if (mode == CUserInfoDlg::MODE_OWN) {
        GetVTXPath(path, VTX_PATH_OWN_PICTURE, 0, 0);
    } else {
        SetDlgItemText(IDC_PICTURE_CHOOSE, GetStrByID(IDS_REPEAT, NULL));
        GetVTXPath(path, VTX_PATH_USER_PICTURE, 0, uid);
    }
    // Kept even when no such file exists yet; ShowPicture then shows the empty area.
    m_Path = path;
    ShowPicture(m_Path);
}

BOOL CUserPicturePage::HasPicture() const { return m_Picture.m_pImage != NULL && m_Picture.m_pImage->HasImage(); }

void CUserPicturePage::ShowPicture(const char* path) {
    if (!m_Picture.m_hWnd) return;
    // A NULL, empty or missing path is sorted out before the loader is tried. After this call just
    // one of the two controls is visible.
    BOOL shown = path && *path && ::GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES && m_Picture.LoadFile(path);
    if (!shown) {
        m_Picture.LoadFile("");
        m_Picture.ShowWindow(SW_HIDE);
        m_Area.ShowWindow(SW_SHOW);
        m_Area.Invalidate();
        return;
    }
    // At its own size, in the middle of the area; what is larger is stretched into it.
    CRect area;
    m_Area.GetWindowRect(&area);
    // SetWindowPos places a child in its parent's client coordinates, so the screen rectangle is
    // converted first.
    ScreenToClient(&area);
    int w = 0, h = 0;
    m_Picture.m_pImage->GetInfo(&w, &h, NULL);
    if (w > area.Width() || h > area.Height() || w <= 0 || h <= 0) {
        int x = 0, y = 0, fw = area.Width(), fh = area.Height();
        // The area's size goes in as the limit and the fitted size comes out. The position is
        // dropped, because the centring below works it out for both cases.
        m_Picture.m_pImage->FitRect(&x, &y, &fw, &fh);
        w = fw;
        h = fh;
    }
    m_Area.ShowWindow(SW_HIDE);
    // An area 200 by 160 at (10, 20) puts a picture of 100 by 80 at (60, 60).
    m_Picture.SetWindowPos(NULL, area.left + (area.Width() - w) / 2, area.top + (area.Height() - h) / 2, w, h,
                           SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    m_Picture.Invalidate();
}

void CUserPicturePage::EnableButtons(BOOL enable) {
    const UINT ids[] = {IDC_PICTURE_CHOOSE, IDC_PICTURE_CLEAR};
    EnableDlgItems(ids, 2, m_hWnd, enable);
}

BOOL CUserPicturePage::FitAndSave(const char* source, const char* destination) {
    CVicImage image;
    if (!image.LoadFile(source)) return FALSE;
    int w = 0, h = 0;
    // The pixel limit is tested here as well, since a file chosen from disk has not been through
    // PictureHeaderFits.
    if (!image.GetInfo(&w, &h, NULL) || (long long)w * h > picture_format::kMaxPixels) return FALSE;
    CSize area = PictureArea();
    if (area.cx <= 0 || area.cy <= 0) return FALSE;
    int fw = area.cx, fh = area.cy;
    if (!image.FitSize(&fw, &fh)) return FALSE;
    // A picture that already has the fitted size is saved without resampling.
    if ((fw != w || fh != h) && !image.Resize(fw, fh)) return FALSE;
    if (CreateDir(destination, TRUE) != 0) return FALSE;
    if (!image.SaveFile(destination)) return FALSE;
    // With a window manager the new picture is announced by UID and this page is not redrawn
    // directly; without one it shows the file itself.
    if (m_pHost->Context().windows) m_pHost->Context().windows->NotifyPictureChanged(m_pHost->m_Uid, destination);
    else ShowPicture(destination);
    return TRUE;
}

BOOL CUserPicturePage::ChooseFile(const char* source) {
    CString destination;
    GetVTXPath(destination, VTX_PATH_OWN_PICTURE, 0, 0);
    if (destination.IsEmpty()) return FALSE;
    // Set again because Clear empties it; otherwise a picture chosen after a Clear could not be
    // cleared.
    m_Path = destination;
    return FitAndSave(source, destination);
}

void CUserPicturePage::Choose() {
    const int mode = m_pHost->Mode();
    if (mode == CUserInfoDlg::MODE_OWN) {
        CString chosen;
        // Cancelling leaves the picture and the status text as they were.
        if (!m_ChooseFile || !m_ChooseFile(this, chosen)) return;
        if (!ChooseFile(chosen)) m_pHost->SetStatus(kNotUsable, TRUE);
        return;
    }
    const DWORD uid = m_pHost->m_Uid;
    SContactList* contacts = m_pHost->Context().contacts;
    BYTE status = contacts ? contacts->GetUserStatus(uid) : STATUS_OFFLINE;
    // A missing contact list counts as offline too, so contacts is not NULL from here on.
    if (status == STATUS_OFFLINE || status == 0) {
        m_pHost->SetStatus(GetStrByID(IDS_USER_OFFLINE, NULL), TRUE);
        return;
    }
    if (!contacts->IsListedByPeer(uid)) {
        CString text = GetStrByID(IDS_NOT_LISTED, NULL);
        UserInfo info(uid);
        // The nick is only an addition to the text; if the record cannot be read, the message goes
        // out without it.
        if (SDBUserInfo().GetUserInfo(uid, info) == 0) text += SDB::ExtractFromNick(info.m_strNick, 0);
        m_pHost->SetStatus(text, TRUE);
        return;
    }
    // The buttons go off only once a request is under way; when nothing was sent they stay usable
    // for another try.
    if (m_pHost->RequestPicture()) EnableButtons(FALSE);
}

void CUserPicturePage::Clear() {
    // The file goes before the windows are told, so none of them can load it again. A second Clear
    // finds the path empty and deletes nothing.
    if (!m_Path.IsEmpty()) ::DeleteFileA(m_Path);
    m_Path.Empty();
    if (m_pHost->Context().windows) m_pHost->Context().windows->NotifyPictureChanged(m_pHost->m_Uid, "");
    ShowPicture("");
    Invalidate();
}

CString CUserPicturePage::OnPictureReceived(DWORD size, const BYTE* data) {
    // The tests run from cheap to costly, and the header is read only from data that is present
    // and within the size limit. Nothing has touched the disk yet.
    if (data == NULL || size == 0 || size > PictureParam::kMaxSize || !PictureHeaderFits(data, size))
        return kRefused;
    CString path;
    WORD rc = GetVTXPath(path, VTX_PATH_USER_PICTURE, 0, m_pHost->m_Uid);
    if (path.IsEmpty()) return kRefused;
    // The folder is needed already now, for the file set aside, before FitAndSave makes sure of it
    // for the final one.
    if (rc == QR_NO_FOLDER) CreateDir(path, TRUE);
    // Written aside first: a picture that then fails to decode leaves the cached one as it was.
    CString incoming = path + ".new";
    // CREATE_ALWAYS replaces a file left over from an interrupted attempt.
    HANDLE f = ::CreateFileA(incoming, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    if (f == INVALID_HANDLE_VALUE) return kRefused;
    DWORD written = 0;
    // A short write, as on a full disk, counts as a failure.
    BOOL ok = ::WriteFile(f, data, size, &written, NULL) && written == size;
    ::CloseHandle(f);
    // This is where the whole picture is decoded, not just its header. The cached file is first
    // touched by the save at its end, and the file set aside is deleted whatever the outcome.
    ok = ok && FitAndSave(incoming, path);
    ::DeleteFileA(incoming);
    if (!ok) return kRefused;
    // Only a stored picture becomes the one that Clear deletes; by now FitAndSave has already had
    // it shown.
    m_Path = path;
    return CString();
}
