// The main window's picture buttons: one owner-drawn base that draws one of
// four bitmaps by state, tracks the mouse for a hover look and carries a
// tool tip; the seven tool buttons, the main-menu and status buttons, the
// view toggle and the tool-column toggle.
#pragma once

#include <afxwin.h>
#include <afxcmn.h>

// A memory DC over a rectangle of target: filled with COLOR_BTNFACE, copied
// back to the target (SRCCOPY) when it goes.
class CMemDC : public CDC {
public:
    CMemDC(CDC* target, const CRect& rect);
    ~CMemDC() override;
    CMemDC(const CMemDC&) = delete;
    CMemDC& operator=(const CMemDC&) = delete;

private:
    CDC* m_pTarget;
    CRect m_rect;
    HBITMAP m_hBitmap;
    HGDIOBJ m_hOld;
};

// What the toggles change in the main window.
class IToolbarOwner {
public:
    virtual void SetViewMode(int mode) = 0;
    virtual void ShowToolColumn(BOOL show) = 0;

protected:
    ~IToolbarOwner() {}
};

const COLORREF kToolbarKeyColour = RGB(255, 0, 255);

class CToolbarButton : public CButton {
public:
    enum { STATE_NORMAL = 0, STATE_HOVER = 1, STATE_FOCUS = 2, STATE_PRESSED = 3 };

    CToolbarButton();
    ~CToolbarButton() override;

    BOOL Init(UINT normal, UINT focus, UINT pressed, UINT hover);
    BOOL SetTooltip(const char* text);

    // The two steps the main window runs: bitmaps before the dialog base
    // initialises, the tool tip after.
    virtual void InitFirst() {}
    virtual void InitSecond() {}

    virtual void DrawState(CDC* memDC, int state);
    void DrawItem(LPDRAWITEMSTRUCT dis) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;

    // The state the next paint draws.
    int CurrentState() const;
    // What a click (or Enter on the focused button) does.
    virtual void OnClicked() {}
    virtual void OnEnter() { OnClicked(); }
    // Enter on a button whose click the parent handles: the parent hears BN_CLICKED.
    void NotifyParentOfClick();

    static HBITMAP LoadPicture(UINT id);
    // The bitmap over the key colour: only its other pixels reach dc.
    static void DrawTransparent(CDC* dc, HBITMAP bitmap, int x, int y, COLORREF key);

    CToolTipCtrl m_tooltip;
    BOOL m_bHover;
    int m_nBitmapWidth, m_nBitmapHeight;
    BOOL(WINAPI* m_pfnTrackMouseEvent)(LPTRACKMOUSEEVENT);
    HBITMAP m_hNormal, m_hPressed, m_hFocus, m_hHover;
    COLORREF m_crKey;

protected:
    HBITMAP BitmapOfState(int state) const;
    void TrackLeave();
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    virtual void OnMouseMoved(CPoint point);
};

// The seven tool buttons: their clicks open windows of the window manager,
// which come with it.
#define VANTRY_TOOL_BUTTON(cls)                     \
    class cls : public CToolbarButton {             \
    public:                                         \
        void InitFirst() override;                  \
        void InitSecond() override;                 \
        void OnEnter() override { NotifyParentOfClick(); } \
    };
VANTRY_TOOL_BUTTON(CArchiveButton)
VANTRY_TOOL_BUTTON(CConferenceButton)
VANTRY_TOOL_BUTTON(CFileTransferButton)
VANTRY_TOOL_BUTTON(CHistoryButton)
VANTRY_TOOL_BUTTON(CSearchButton)
VANTRY_TOOL_BUTTON(CMultimediaChatButton)
VANTRY_TOOL_BUTTON(CVoiceChatButton)
VANTRY_TOOL_BUTTON(CMainMenuButton)
#undef VANTRY_TOOL_BUTTON

class CStatusButton : public CToolbarButton {
public:
    CStatusButton();
    ~CStatusButton() override;
    void InitFirst() override;
    void InitSecond() override;
    void DrawState(CDC* memDC, int state) override;
    void OnEnter() override { NotifyParentOfClick(); }
    // 1 online, 2 offline, 3 away, 4 busy; anything else shows the offline set.
    void SetStatus(int status);
    int GetStatus() const { return m_nStatus; }
    static int SetOfStatus(int status);

    int m_nStatus;
    HBITMAP m_hSets[4][4];  // [online, offline, away, busy][normal, focus, pressed, hover]
};

class CViewToggleButton : public CToolbarButton {
public:
    CViewToggleButton();
    ~CViewToggleButton() override;
    void SetOwnerWindow(IToolbarOwner* owner) { m_pOwner = owner; }
    void InitFirst() override;
    void InitSecond() override;
    void DrawState(CDC* memDC, int state) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    void OnClicked() override;
    void OnEnter() override;
    // The main window's SetViewToggle.
    void SetState(BOOL onlineOnly);
    BOOL AllShown() const { return m_bAllShown; }
    // The click at point (client coordinates), as a click there does it.
    void ClickAt(CPoint point);

    BOOL m_bAllShown;
    HRGN m_hLeft, m_hRight;
    HBITMAP m_hOnline[4];  // the sets while only online contacts are shown

protected:
    void AddTools();
    void OnMouseMoved(CPoint point) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    IToolbarOwner* m_pOwner;
    BOOL m_bInitialised;
};

class CToolColumnButton : public CToolbarButton {
public:
    CToolColumnButton();
    ~CToolColumnButton() override;
    void SetOwnerWindow(IToolbarOwner* owner) { m_pOwner = owner; }
    void InitFirst() override;
    void InitSecond() override;
    void DrawState(CDC* memDC, int state) override;
    void OnClicked() override;
    BOOL ColumnShown() const { return m_bShown; }

    BOOL m_bShown;
    HBITMAP m_hHidden[4];

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    IToolbarOwner* m_pOwner;
    BOOL m_bInitialised;
};
