// CPictureFileDialog: the open dialog for the own picture, with a preview
// (child template 435): the selected file's format, width, height and
// colours and the picture fitted into the preview frame. It starts in the
// folder of the last choice ("Window\Dialogs\DirPicture"), else "Images".
#pragma once

#include <afxdlgs.h>

#include "picture_static.h"

class CPictureFileDialog : public CFileDialog {
public:
    enum { IDD_PICTURE_PREVIEW = 435, IDC_PREVIEW_GROUP = 1000, IDC_PREVIEW_FORMAT = 1005, IDC_PREVIEW_WIDTH = 1006,
           IDC_PREVIEW_HEIGHT = 1007, IDC_PREVIEW_COLOURS = 1008, IDC_PREVIEW_FRAME = 1009,
           IDC_PREVIEW_PICTURE = 1010, IDS_NOT_SUPPORTED = 10103 };
    static const char kFolderKey[];    // "Window\Dialogs"
    static const char kFolderValue[];  // "DirPicture"

    CPictureFileDialog(BOOL open, const char* defaultExt, const char* fileName, DWORD flags, const char* filter,
                       CWnd* parent);

    INT_PTR DoModal() override;
    // The preview of path (empty: none); what the fields then show.
    void Preview(const char* path);

protected:
    void OnInitDone() override;
    void OnFileNameChange() override;

private:
    CString m_strInitialFolder;
    CPictureStatic m_Preview;
    BOOL m_bFirstChange;
};
