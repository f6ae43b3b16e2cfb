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

#define SKIN_CONTROL_COMMON(cls)                                        \
    DECLARE_DYNCREATE(cls)                                              \
public:                                                                 \
    static cls* AttachSkin(HWND hWnd, CWnd* ownerDialog);               \
    SkinMixin* GetSkinMixin() override { return &m_skin; }              \
    BOOL m_bAutoDelete = FALSE;                                         \
                                                                        \
protected:                                                              \
    void PostNcDestroy() override {                                     \
        if (m_bAutoDelete)                                              \
            delete this;                                                \
    }

class SkinButton : public CButton, public SkinHolder {
    SKIN_CONTROL_COMMON(SkinButton)
public:
    SkinButton();
    ~SkinButton() override;
    BOOL Create(LPCTSTR caption, DWORD style, const RECT& rect, CWnd* parent, UINT id) override;
    BOOL TakesDialogColors() const override { return TRUE; }
    void OnSkinAttached();
    // The look the style gives: 0 none, 1 push, 2 check box, 3 radio, 4 group box.
    enum { kLookNone, kLookPush, kLookCheck, kLookRadio, kLookGroup };
    static int LookOf(DWORD style);

    SkinControlMixin m_skin;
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

class SkinEdit : public CEdit, public SkinHolder {
    SKIN_CONTROL_COMMON(SkinEdit)
public:
    SkinEdit();
    ~SkinEdit() override;
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) override;
    BOOL TakesDialogColors() const override { return TRUE; }
    SkinControlMixin m_skin;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

class SkinListBox : public CListBox, public SkinHolder {
    SKIN_CONTROL_COMMON(SkinListBox)
public:
    SkinListBox();
    ~SkinListBox() override;
    BOOL TakesDialogColors() const override { return TRUE; }
    SkinControlMixin m_skin;
    BOOL m_bDropList = FALSE;  // the drop-down list of a combo box

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

class SkinComboBox : public CComboBox, public SkinHolder {
    SKIN_CONTROL_COMMON(SkinComboBox)
public:
    SkinComboBox();
    ~SkinComboBox() override;
    BOOL TakesDialogColors() const override { return TRUE; }
    SkinControlMixin m_skin;
    SkinListBox* m_pList = NULL;
    BOOL m_bListClosed = TRUE;
    // The drop button's rectangle in client coordinates.
    CRect DropButtonRect() const;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
};

class SkinStatic : public CStatic, public SkinHolder {
    SKIN_CONTROL_COMMON(SkinStatic)
public:
    SkinStatic();
    ~SkinStatic() override;
    BOOL Create(LPCTSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id = 0xffff) override;
    BOOL TakesDialogColors() const override { return TRUE; }
    // Two skin bitmaps (0 for none); with the first set, the selected one
    // (the first for selector 1, else the second) covers the client area.
    void SetSkinBitmaps(UINT first, UINT second);
    void SetSelector(int selector);
    SkinControlMixin m_skin;
    SkinBitmap* m_pImage[2] = {};
    int m_nSelector = 1;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void ReleaseImages();
};

class SkinProgressCtrl : public CProgressCtrl, public SkinHolder {
    SKIN_CONTROL_COMMON(SkinProgressCtrl)
public:
    SkinProgressCtrl();
    ~SkinProgressCtrl() override;
    SkinControlMixin m_skin;
    SkinBrush* m_pBarBrush = NULL;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void Paint(HDC dc);
};

// The text a hot-key control shows for a virtual key and HOTKEYF_ modifiers.
CString SkinHotKeyText(UINT vk, UINT modifiers);

class SkinHotKeyCtrl : public CHotKeyCtrl, public SkinHolder {
    SKIN_CONTROL_COMMON(SkinHotKeyCtrl)
public:
    SkinHotKeyCtrl();
    ~SkinHotKeyCtrl() override;
    SkinControlMixin m_skin;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

class SkinSliderCtrl : public CSliderCtrl, public SkinHolder {
    SKIN_CONTROL_COMMON(SkinSliderCtrl)
public:
    SkinSliderCtrl();
    ~SkinSliderCtrl() override;
    SkinControlMixin m_skin;
    BOOL m_bHover = FALSE;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void Paint(HDC dc);
};

class SkinSpinButtonCtrl : public CSpinButtonCtrl, public SkinHolder {
    SKIN_CONTROL_COMMON(SkinSpinButtonCtrl)
public:
    SkinSpinButtonCtrl();
    ~SkinSpinButtonCtrl() override;
    SkinControlMixin m_skin;
    int m_nHighlight = 0;  // 1 up, 2 down
    CPoint m_ptPress;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    void Paint(HDC dc);
};

class SkinTabCtrl : public CTabCtrl, public SkinHolder {
    SKIN_CONTROL_COMMON(SkinTabCtrl)
public:
    SkinTabCtrl();
    ~SkinTabCtrl() override;
    SkinControlMixin m_skin;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void Paint(HDC dc);
};

class SkinHeaderCtrl : public CHeaderCtrl, public SkinHolder {
    SKIN_CONTROL_COMMON(SkinHeaderCtrl)
public:
    SkinHeaderCtrl();
    ~SkinHeaderCtrl() override;
    SkinControlMixin m_skin;
    int m_nHot = -1;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

class SkinListCtrl : public CListCtrl, public SkinHolder {
    SKIN_CONTROL_COMMON(SkinListCtrl)
public:
    SkinListCtrl();
    ~SkinListCtrl() override;
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) override;
    void OnSkinAttached();
    SkinControlMixin m_skin;
    int m_nHotHeader = -1;
    BOOL m_bColorsSaved = FALSE;
    COLORREF m_crOldText = 0, m_crOldTextBack = 0, m_crOldBack = 0;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
};

class SkinRichEditCtrl : public CRichEditCtrl, public SkinHolder {
    SKIN_CONTROL_COMMON(SkinRichEditCtrl)
public:
    SkinRichEditCtrl();
    ~SkinRichEditCtrl() override;
    void OnSkinAttached();
    SkinControlMixin m_skin;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

class SkinTreeCtrl : public CContactTree, public SkinHolder {
    SKIN_CONTROL_COMMON(SkinTreeCtrl)
public:
    SkinTreeCtrl();
    ~SkinTreeCtrl() override;
    void OnSkinAttached();
    SkinControlMixin m_skin;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

#undef SKIN_CONTROL_COMMON
