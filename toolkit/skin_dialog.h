// SkinDialog: the dialog base that draws its own caption band, caption
// buttons and frame from the skin, and skins its child controls when it is
// initialised.
#pragma once

#include <afxwin.h>

#include "skin_mixin.h"

class SkinDialog;

class SkinDialogMixin : public SkinMixin {
public:
    explicit SkinDialogMixin(SkinDialog* dialog);
    void LoadBitmaps() override;
    void FreeBitmaps() override;
    void LoadColors() override;

    SkinDialog* m_pDialog;
};

class SkinDialog : public CDialog, public SkinHolder {
    DECLARE_DYNAMIC(SkinDialog)
public:
    enum { kClose = 1, kMinimize = 2, kCustom = 4 };
    enum { kFirstBitmap = 86, kLastBitmap = 111 };

    explicit SkinDialog(UINT nIDTemplate, CWnd* pParent = NULL);
    ~SkinDialog() override;

    SkinMixin* GetSkinMixin() override { return &m_skin; }
    BOOL OnInitDialog() override;

    void InitSkin();
    void UpdateFrameStyle();
    // Draws the buttons of mask (kClose, kMinimize, kCustom) into dc, or the window DC.
    void DrawCaptionButtons(UINT mask, BOOL pressed, HDC dc = NULL);
    void RedrawFrame(BOOL whole);
    void SetDialogIcon(HICON icon, BOOL big);
    // A message box owned by this dialog (ShowMessageBox's rules; a NULL
    // caption gives the application's name).
    int SkinMessageBox(const char* text, const char* caption, UINT type);
    // Ends the open box, if any, with its type's negative answer.
    void CloseMessageBox();

    // The skin bitmap of id 86 .. 111 that the dialog holds (NULL when not loaded).
    SkinBitmap* DialogBitmap(UINT id) const {
        return id >= kFirstBitmap && id <= kLastBitmap ? m_pBitmaps[id - kFirstBitmap] : NULL;
    }

    SkinDialogMixin m_skin;
    DWORD m_dwStyle = 0;
    UINT m_nPressed = 0;
    UINT m_nHover = 0;
    HICON m_hSmallIcon = NULL;
    BOOL m_bCloseDisabled = FALSE;
    int m_cySysCaption = 0, m_cySkinCaption = 0, m_cxSmallIcon = 0, m_cySmallIcon = 0;
    int m_nBorderLeft = 0, m_nBorderRight = 0, m_nBorderTop = 0, m_nBorderBottom = 0;
    BOOL m_bCustomChecked = FALSE;
    BOOL m_bActive = TRUE;
    BOOL m_bHasCaption = FALSE, m_bHasSysMenu = FALSE, m_bHasMaxBox = FALSE, m_bHasThickFrame = FALSE,
         m_bHasMinBox = FALSE;
    // Window coordinates, except the hit areas of the buttons (client coordinates).
    CRect m_rcBand, m_rcDrag, m_rcLine, m_rcCaption, m_rcIcon, m_rcIconHit, m_rcTitle;
    CRect m_rcClose, m_rcMinimize, m_rcCustom, m_rcCloseHit, m_rcMinimizeHit, m_rcCustomHit;
    SkinBitmap* m_pBitmaps[kLastBitmap - kFirstBitmap + 1] = {};
    COLORREF m_crCaption = 0, m_crCaptionInactive = 0;
    CWnd* m_pMessageBox = NULL;
    BOOL m_bHasCustomButton = FALSE;
    BOOL m_bSkinned = TRUE;
    BOOL m_bLeaveTracked = FALSE;

protected:
    void ReadCaptionMetrics();
    void Layout(const RECT& windowRect, const RECT& clientRect);
    UINT ButtonAt(CPoint clientPoint) const;
    const CRect* ButtonRect(UINT button) const;
    const CRect* ButtonHit(UINT button) const;
    void DrawButton(HDC dc, UINT button, BOOL pressed);
    void PaintCaption(HDC dc);

    afx_msg LRESULT OnSkinNcCalcSize(WPARAM, LPARAM);
    afx_msg LRESULT OnSkinNcHitTest(WPARAM, LPARAM);
    afx_msg LRESULT OnSkinNcPaint(WPARAM, LPARAM);
    afx_msg LRESULT OnSkinNcActivate(WPARAM, LPARAM);
    afx_msg LRESULT OnSkinSetText(WPARAM, LPARAM);
    LRESULT OnSkinLButtonDown(WPARAM, LPARAM);
    LRESULT OnSkinLButtonUp(WPARAM, LPARAM);
    LRESULT OnSkinMouseMove(WPARAM, LPARAM);
    afx_msg LRESULT OnSkinMouseLeave(WPARAM, LPARAM);
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
    afx_msg void OnMouseMove(UINT nFlags, CPoint point);
    afx_msg LRESULT OnSkinNcRButtonUp(WPARAM, LPARAM);
    afx_msg LRESULT OnSkinRefresh(WPARAM, LPARAM);
    afx_msg LRESULT OnSkinExitMenuLoop(WPARAM, LPARAM);
    afx_msg void OnMeasureItem(int nIDCtl, LPMEASUREITEMSTRUCT lpMIS);
    afx_msg LRESULT OnMenuChar(UINT nChar, UINT nFlags, CMenu* pMenu);
    afx_msg LRESULT OnSkinThemeChanged(WPARAM, LPARAM);
    afx_msg LRESULT OnSkinSettingChange(WPARAM, LPARAM);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    DECLARE_MESSAGE_MAP()
};
