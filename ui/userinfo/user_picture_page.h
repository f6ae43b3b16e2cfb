// CUserPicturePage: the Picture tab of the user information window
// (template 203). The own picture is chosen from a file, scaled into the
// picture area and stored; another user's is fetched from him (code 35)
// and kept in the picture cache. A picture that does not decode, is larger
// than the bounds in bytes or pixels, or is no picture at all is refused
// before it is written or shown.
#pragma once

#include <winsock2.h>
#include <afxwin.h>

#include <functional>

#include "base_dialog.h"
#include "picture_static.h"
#include "userinfo/user_info_ids.h"

class CUserInfoDlg;

class CUserPicturePage : public CBaseDialog {
public:
    enum { IDS_REPEAT = 715, IDS_NOT_LISTED = 10040, IDS_USER_OFFLINE = 10024, IDS_IN_PROGRESS = 347,
           IDS_NO_PICTURE = 735, IDS_FILTER = 252 };

    explicit CUserPicturePage(CUserInfoDlg* host);

    BOOL CreatePage(CWnd* parent);
    void Init(int mode);
    // The picture of path shown (empty or unreadable: "no picture").
    void ShowPicture(const char* path);
    BOOL HasPicture() const;
    const CString& Path() const { return m_Path; }
    void EnableButtons(BOOL enable);

    // Choose: the own picture from a file, or the user's fetched again.
    void Choose();
    // The chosen file for the own picture (mode 0): scaled and stored.
    BOOL ChooseFile(const char* source);
    void Clear();
    // A picture received from the user: checked, cached and shown. The
    // window's status text: empty on success, else why it was refused.
    CString OnPictureReceived(DWORD size, const BYTE* data);
    // Loads source, shrinks it into the picture area (never enlarges) and
    // saves it to destination in the format of its extension; the windows
    // are told. FALSE when the source is no picture or too large.
    BOOL FitAndSave(const char* source, const char* destination);
    // The size a picture is fitted into (the picture area's client size).
    CSize PictureArea() const;

    // How the own picture file is chosen (the picture file dialog; tests
    // give the name): FALSE when the user cancelled.
    std::function<BOOL(CWnd* owner, CString& path)> m_ChooseFile;

    static const char kRefused[];
    static const char kNotUsable[];

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    afx_msg void OnChoose() { Choose(); }
    afx_msg void OnClear() { Clear(); }
    DECLARE_MESSAGE_MAP()

private:
    CUserInfoDlg* m_pHost;
    CString m_Path;
    CPictureStatic m_Picture;   // 1280: the picture at its size, centred over the area
    CPictureStatic m_Area;      // 1310: the area, "no picture" without one
};
