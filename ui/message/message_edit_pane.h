// CMessageEditPane: the message editor of the pages with its tool bar above
// it (pictured Font with its size drop-down, History, User Info, File
// Transfer, their names as tips), its
// own context menu, the keys it filters (Ctrl+Enter sends, a paste keeps
// the own format) and the links it opens. User-interface thread only.
#pragma once

#include <afxwin.h>
#include <afxcmn.h>
#include <afxext.h>
#include <commdlg.h>

#include "text/message_edit.h"

class CMessageEditPane : public CMessageEdit {
public:
    CMessageEditPane();
    ~CMessageEditPane() override;

    // The tool bar, a child of the editor's parent, with buttons of the
    // given ids, pictures (indexes into bitmap 413, 412 under the mouse)
    // and tips (the first one gets the drop-down arrow).
    BOOL CreateToolbar(const UINT* ids, const int* images, const char* const* tips, int count);
    enum { IDB_EDITOR_TOOLS_HOT = 412, IDB_EDITOR_TOOLS = 413, kToolImageWidth = 33, kToolImageHeight = 23 };
    static const COLORREF kToolKeyColour = RGB(0xFF, 0, 0xFF);
    HIMAGELIST ToolImages() const { return m_hImages; }
    HIMAGELIST HotToolImages() const { return m_hHotImages; }
    CSize MeasureToolbar() const { return m_szToolbar; }
    // The tool bar at the top right of (left, top, right, bottom) below
    // offset, the editor under it down to the bottom; a label moves to the
    // left, its bottom 3 pixels above the editor.
    void Layout(int left, int top, int right, int bottom, int offset, UINT labelId);
    CToolBar& Toolbar() { return m_toolbar; }
    void ShowToolButton(UINT id, BOOL show);

    // The key filter of EN_MSGFILTER: TRUE when the key is swallowed.
    // Ctrl+Enter sends IDOK to dialog.
    BOOL FilterKey(const MSGFILTER* filter, CWnd* dialog);
    // The font dialog (8 to 16 points) from the own format; a choice becomes
    // the own, the control's and the process-wide default format, saved.
    BOOL PickFont();
    // How the font dialog runs (tests answer it); none: the system's.
    static BOOL (*s_pfnChooseFont)(CHOOSEFONTA* choice);
    // The size menu below the Font button: the chosen default height, or 0.
    int PickSize(CPoint point);
    static UINT SizeCommandOf(LONG height);
    static LONG HeightOfCommand(UINT command);
    // EN_LINK: TRUE when a link was opened.
    BOOL OpenLink(const ENLINK* link);
    enum { kMaxLinkLength = 128 };
    // How a link is opened (tests record it); none: the shell.
    static BOOL (*s_pfnOpen)(const CString& target);

    // The context menu's state for the current content: which of copy,
    // paste, cut and select all are enabled.
    void MenuState(BOOL* copy, BOOL* paste, BOOL* cut, BOOL* selectAll) const;
    void RunMenuCommand(UINT command);

protected:
    afx_msg void OnContextMenu(CWnd* pWnd, CPoint point);
    afx_msg UINT OnGetDlgCode();
    DECLARE_MESSAGE_MAP()

private:
    void PasteInOwnFormat();
    void LoadToolImages();

    CToolBar m_toolbar;
    CSize m_szToolbar;
    HIMAGELIST m_hImages, m_hHotImages;
};
