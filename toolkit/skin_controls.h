// The skinned control classes and the walk that attaches them to the
// standard controls of a skinned dialog.
//
// Each class is the library's control class plus a SkinMixin whose owner is
// the control. An attach function accepts a window by its class name; a
// window without an object gets a new one (deleted with the window), a window
// whose object is of the class keeps it, any other object stays unskinned.
#pragma once

#include <afxwin.h>
#include <afxcmn.h>

#include "contact_tree.h"
#include "skin_mixin.h"

// Attaches a skinned class to every standard control among parent's direct
// children (z-order), descending only into the controls that were accepted.
void SkinChildWindows(CWnd* ownerDialog, CWnd* parent);

// Every trace line of the toolkit goes to sprint, and to this hook when set.
extern void (*g_pfnSkinTrace)(const char* line);

// A mixin holding a fixed set of skin bitmaps.
class SkinControlMixin : public SkinMixin {
public:
    SkinControlMixin(CWnd* owner, std::initializer_list<UINT> ids, BOOL frame);
    void LoadBitmaps() override;
    void FreeBitmaps() override;
    void LoadColors() override;
    void CreateBrushes() override;
    // The held bitmap of id (NULL when it is not one of the set).
    SkinBitmap* Bitmap(UINT id) const;
    // Chooses another set; takes effect at the next Load.
    void SetIds(std::initializer_list<UINT> ids);

    enum { kMaxIds = 16 };
    UINT m_ids[kMaxIds] = {};
    int m_nIds = 0;
    SkinBitmap* m_pBitmaps[kMaxIds] = {};
    // Background and disabled background are colour 5, and all three brushes
    // the colour-5 brush (buttons and statics).
    BOOL m_bDialogBack = FALSE;
};

// What every skinned control shares: the library's control class, the
// skin mixin whose owner it is (unloaded with the object), and the
// self-deletion of an object that the attach walk made for a window.
// Derived is the control class itself; it states its skin bitmaps, whether
// the frame is skinned, and how it attaches.
template <class Derived, class Control>
class TSkinControl : public Control, public SkinHolder {
public:
    SkinMixin* GetSkinMixin() override { return &m_skin; }

    SkinControlMixin m_skin;
    BOOL m_bAutoDelete = FALSE;

protected:
    TSkinControl(std::initializer_list<UINT> ids, BOOL frame) : m_skin(this, ids, frame) {}
    ~TSkinControl() override { m_skin.Unload(); }
    void PostNcDestroy() override {
        if (m_bAutoDelete)
            delete this;
    }
    // For a Create override: the library's Create succeeded, then the skin.
    BOOL AttachCreated(BOOL created, CWnd* parent) {
        return created && Derived::AttachSkin(this->m_hWnd, parent) != NULL;
    }
};

class SkinButton : public TSkinControl<SkinButton, CButton> {
    DECLARE_DYNCREATE(SkinButton)
public:
    static SkinButton* AttachSkin(HWND hWnd, CWnd* ownerDialog);
    SkinButton();
    BOOL Create(LPCTSTR caption, DWORD style, const RECT& rect, CWnd* parent, UINT id) override;
    BOOL TakesDialogColors() const override { return TRUE; }
    void OnSkinAttached();
    // The look the style gives: 0 none, 1 push, 2 check box, 3 radio, 4 group box.
    enum { kLookNone, kLookPush, kLookCheck, kLookRadio, kLookGroup };
    static int LookOf(DWORD style);

    BOOL m_bHover = FALSE;
    int m_nStateCache = -1;
    HFONT m_hFont = NULL;
    DWORD m_dwStyle = 0;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) override;
    void Paint(HDC dc);
    void PaintPush(HDC dc, CRect rc, const CString& text, UINT format, BOOL pushed);
    void PaintNow();
    LRESULT DefaultQuiet(UINT message, WPARAM wParam, LPARAM lParam);
    HFONT Font();
};

class SkinEdit : public TSkinControl<SkinEdit, CEdit> {
    DECLARE_DYNCREATE(SkinEdit)
public:
    static SkinEdit* AttachSkin(HWND hWnd, CWnd* ownerDialog);
    SkinEdit();
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) override;
    BOOL TakesDialogColors() const override { return TRUE; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

class SkinListBox : public TSkinControl<SkinListBox, CListBox> {
    DECLARE_DYNCREATE(SkinListBox)
public:
    static SkinListBox* AttachSkin(HWND hWnd, CWnd* ownerDialog);
    SkinListBox();
    BOOL TakesDialogColors() const override { return TRUE; }
    BOOL m_bDropList = FALSE;  // the drop-down list of a combo box

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

class SkinComboBox : public TSkinControl<SkinComboBox, CComboBox> {
    DECLARE_DYNCREATE(SkinComboBox)
public:
    static SkinComboBox* AttachSkin(HWND hWnd, CWnd* ownerDialog);
    SkinComboBox();
    BOOL TakesDialogColors() const override { return TRUE; }
    SkinListBox* m_pList = NULL;
    BOOL m_bListClosed = TRUE;
    // The drop button's rectangle in client coordinates.
    CRect DropButtonRect() const;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
};

class SkinStatic : public TSkinControl<SkinStatic, CStatic> {
    DECLARE_DYNCREATE(SkinStatic)
public:
    static SkinStatic* AttachSkin(HWND hWnd, CWnd* ownerDialog);
    SkinStatic();
    ~SkinStatic() override;
    BOOL Create(LPCTSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id = 0xffff) override;
    BOOL TakesDialogColors() const override { return TRUE; }
    // Two skin bitmaps (0 for none); with the first set, the selected one
    // (the first for selector 1, else the second) covers the client area.
    void SetSkinBitmaps(UINT first, UINT second);
    void SetSelector(int selector);
    SkinBitmap* m_pImage[2] = {};
    int m_nSelector = 1;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void ReleaseImages();
};

class SkinProgressCtrl : public TSkinControl<SkinProgressCtrl, CProgressCtrl> {
    DECLARE_DYNCREATE(SkinProgressCtrl)
public:
    static SkinProgressCtrl* AttachSkin(HWND hWnd, CWnd* ownerDialog);
    SkinProgressCtrl();
    ~SkinProgressCtrl() override;
    SkinBrush* m_pBarBrush = NULL;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void Paint(HDC dc);
};

// The text a hot-key control shows for a virtual key and HOTKEYF_ modifiers.
CString SkinHotKeyText(UINT vk, UINT modifiers);

class SkinHotKeyCtrl : public TSkinControl<SkinHotKeyCtrl, CHotKeyCtrl> {
    DECLARE_DYNCREATE(SkinHotKeyCtrl)
public:
    static SkinHotKeyCtrl* AttachSkin(HWND hWnd, CWnd* ownerDialog);
    SkinHotKeyCtrl();

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

class SkinSliderCtrl : public TSkinControl<SkinSliderCtrl, CSliderCtrl> {
    DECLARE_DYNCREATE(SkinSliderCtrl)
public:
    static SkinSliderCtrl* AttachSkin(HWND hWnd, CWnd* ownerDialog);
    SkinSliderCtrl();
    BOOL m_bHover = FALSE;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void Paint(HDC dc);
};

class SkinSpinButtonCtrl : public TSkinControl<SkinSpinButtonCtrl, CSpinButtonCtrl> {
    DECLARE_DYNCREATE(SkinSpinButtonCtrl)
public:
    static SkinSpinButtonCtrl* AttachSkin(HWND hWnd, CWnd* ownerDialog);
    SkinSpinButtonCtrl();
    int m_nHighlight = 0;  // 1 up, 2 down
    CPoint m_ptPress;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    void Paint(HDC dc);
};

class SkinTabCtrl : public TSkinControl<SkinTabCtrl, CTabCtrl> {
    DECLARE_DYNCREATE(SkinTabCtrl)
public:
    static SkinTabCtrl* AttachSkin(HWND hWnd, CWnd* ownerDialog);
    SkinTabCtrl();

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void Paint(HDC dc);
};

class SkinHeaderCtrl : public TSkinControl<SkinHeaderCtrl, CHeaderCtrl> {
    DECLARE_DYNCREATE(SkinHeaderCtrl)
public:
    static SkinHeaderCtrl* AttachSkin(HWND hWnd, CWnd* ownerDialog);
    SkinHeaderCtrl();
    int m_nHot = -1;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

class SkinListCtrl : public TSkinControl<SkinListCtrl, CListCtrl> {
    DECLARE_DYNCREATE(SkinListCtrl)
public:
    static SkinListCtrl* AttachSkin(HWND hWnd, CWnd* ownerDialog);
    SkinListCtrl();
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) override;
    void OnSkinAttached();
    int m_nHotHeader = -1;
    BOOL m_bColorsSaved = FALSE;
    COLORREF m_crOldText = 0, m_crOldTextBack = 0, m_crOldBack = 0;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
};

class SkinRichEditCtrl : public TSkinControl<SkinRichEditCtrl, CRichEditCtrl> {
    DECLARE_DYNCREATE(SkinRichEditCtrl)
public:
    static SkinRichEditCtrl* AttachSkin(HWND hWnd, CWnd* ownerDialog);
    SkinRichEditCtrl();
    void OnSkinAttached();

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

class SkinTreeCtrl : public TSkinControl<SkinTreeCtrl, CContactTree> {
    DECLARE_DYNCREATE(SkinTreeCtrl)
public:
    static SkinTreeCtrl* AttachSkin(HWND hWnd, CWnd* ownerDialog);
    SkinTreeCtrl();
    void OnSkinAttached();

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

