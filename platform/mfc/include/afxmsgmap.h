// Command targets and message maps.
//
// A class with DECLARE_MESSAGE_MAP lists its handlers between
// BEGIN_MESSAGE_MAP(class, base) and END_MESSAGE_MAP(). Each map names the map
// of its base, so a message that the class does not handle is looked up in
// the base's map, and so on up to CCmdTarget. The first entry that matches, in
// the most derived map, wins.
//
// Every entry macro converts the handler with static_cast to the exact member
// type its message needs, so a handler with a wrong signature is a compile
// error, not a crash. The entry stores it in one common pointer type and the
// dispatcher converts it back to the same type before calling.
//
// The maps live in function-local statics: they are ready the first time
// anyone asks, whatever the order of static construction.
#pragma once

#include <afxobj.h>

class CCmdTarget;
class CCmdUI;
class CWnd;

typedef void (CCmdTarget::*AFX_PMSG)();

// Added to a message that a parent reflects back to the control that sent it.
#define WM_REFLECT_BASE 0xBC00
// Sent by a modal loop to its dialog while the queue is empty (wParam MSGF_DIALOGBOX, lParam idle count).
#define WM_KICKIDLE 0x036A

// Notification codes of command entries.
#define CN_COMMAND 0
#define CN_UPDATE_COMMAND_UI ((UINT)(-1))

struct AFX_MSGMAP_ENTRY {
    UINT nMessage;   // window message; WM_COMMAND or WM_NOTIFY (+ WM_REFLECT_BASE) for command entries
    UINT nCode;      // notification code of command entries, else 0
    UINT nID;        // first control or command id of command entries, else 0
    UINT nLastID;    // last id of the range; for registered messages the address of the message id
    UINT_PTR nSig;   // one of AfxSig: how to call pfn
    AFX_PMSG pfn;
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

// Handler signatures. The names say: return type, then argument kinds.
enum AfxSig : UINT_PTR {
    AfxSig_end = 0,

    // command entries (CCmdTarget members)
    AfxSigCmd_v,          // void ()
    AfxSigCmd_b,          // BOOL ()                          reflected _EX
    AfxSigCmd_RANGE,      // void (UINT id)
    AfxSigCmd_EX,         // BOOL (UINT id)
    AfxSigCmdUI,          // void (CCmdUI*)
    AfxSigCmdUI_RANGE,    // void (CCmdUI*, UINT id)
    AfxSigNotify_v,       // void (NMHDR*, LRESULT*)
    AfxSigNotify_b,       // BOOL (NMHDR*, LRESULT*)          reflected _EX
    AfxSigNotify_RANGE,   // void (UINT id, NMHDR*, LRESULT*)
    AfxSigNotify_EX,      // BOOL (UINT id, NMHDR*, LRESULT*)

    // window messages (CWnd members)
    AfxSig_lwl,           // LRESULT (WPARAM, LPARAM)         ON_MESSAGE
    AfxSig_vv,            // void ()
    AfxSig_bv,            // BOOL ()
    AfxSig_lv,            // LRESULT ()
    AfxSig_wv,            // UINT ()
    AfxSig_hv,            // HCURSOR ()
    AfxSig_is,            // int (LPCREATESTRUCT)
    AfxSig_bs,            // BOOL (LPCREATESTRUCT)
    AfxSig_vb,            // void (BOOL)                      wParam
    AfxSig_bb,            // BOOL (BOOL)                      wParam
    AfxSig_vw,            // void (UINT_PTR)                  wParam
    AfxSig_vwii,          // void (UINT, int, int)            wParam, LOWORD(lParam), HIWORD(lParam)
    AfxSig_vvii,          // void (int, int)                  signed LOWORD, HIWORD of lParam
    AfxSig_vwl,           // void (UINT, LPARAM)
    AfxSig_vwww,          // void (UINT, UINT, UINT)          wParam, LOWORD(lParam), HIWORD(lParam)
    AfxSig_vwp,           // void (UINT, CPoint)              wParam, point in lParam
    AfxSig_bwsp,          // BOOL (UINT, short, CPoint)       wheel
    AfxSig_vWp,           // void (CWnd*, CPoint)             window in wParam
    AfxSig_bWCDS,         // BOOL (CWnd*, COPYDATASTRUCT*)
    AfxSig_vPOS,          // void (WINDOWPOS*)
    AfxSig_vwWb,          // void (UINT, CWnd*, BOOL)         activation
    AfxSig_vbd,           // void (BOOL, DWORD)
    AfxSig_lwwM,          // LRESULT (UINT, UINT, CMenu*)     WM_MENUCHAR
    AfxSig_vOWNER,        // void (int, LPxxxSTRUCT)          owner draw messages
    AfxSig_iis,           // int (int, LPCOMPAREITEMSTRUCT)
    AfxSig_ics,           // int (LPCOMPAREITEMSTRUCT)        reflected
    AfxSig_vwwx,          // void (UINT, UINT, CScrollBar*)   scrolling
    AfxSig_vwwrefl,       // void (UINT, UINT)                reflected scrolling
    AfxSig_vH,            // void (HDROP)
    AfxSig_vCALC,         // void (BOOL, NCCALCSIZE_PARAMS*)
    AfxSig_lp,            // LRESULT (CPoint)                 WM_NCHITTEST
    AfxSig_bD,            // BOOL (CDC*)
    AfxSig_hDWw,          // HBRUSH (CDC*, CWnd*, UINT)       WM_CTLCOLOR
    AfxSig_hDw,           // HBRUSH (CDC*, UINT)              reflected WM_CTLCOLOR
    AfxSig_vbw,           // void (BOOL, UINT)
    AfxSig_vHH,           // void (HWND, HWND)
    AfxSig_vws,           // void (UINT, LPCTSTR)
    AfxSig_vW,            // void (CWnd*)                     window in wParam
    AfxSig_vWl,           // void (CWnd*)                     window in lParam
    AfxSig_vM,            // void (CMenu*)
    AfxSig_vMwb,          // void (CMenu*, UINT, BOOL)
    AfxSig_vwwh,          // void (UINT, UINT, HMENU)
    AfxSig_vMMI,          // void (MINMAXINFO*)
    AfxSig_bWww,          // BOOL (CWnd*, UINT, UINT)         WM_SETCURSOR
    AfxSig_iWww,          // int (CWnd*, UINT, UINT)          WM_MOUSEACTIVATE
    AfxSig_vwr,           // void (UINT, LPRECT)
    AfxSig_bHELPINFO,     // BOOL (HELPINFO*)
    AfxSig_vwW,           // void (UINT, CWnd*)               WM_ENTERIDLE
    AfxSig_viSS,          // void (int, LPSTYLESTRUCT)
    AfxSig_vs,            // void (LPxxxSTRUCT)               reflected owner draw
    AfxSig_iwWw,          // int (UINT, CListBox*, UINT)      WM_VKEYTOITEM, WM_CHARTOITEM
};

// What OnCmdMsg passes for a WM_NOTIFY entry.
struct AFX_NOTIFY {
    LRESULT* pResult;
    NMHDR* pNMHDR;
};

// Filled by OnCmdMsg instead of calling the handler, when a caller only asks
// whether one exists.
struct AFX_CMDHANDLERINFO {
    CCmdTarget* pTarget;
    AFX_PMSG pmf;
};

#define DECLARE_MESSAGE_MAP() \
protected: \
    static const AFX_MSGMAP* GetThisMessageMap(); \
    virtual const AFX_MSGMAP* GetMessageMap() const;

#define BEGIN_MESSAGE_MAP(theClass, baseClass) \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
    const AFX_MSGMAP* theClass::GetThisMessageMap() { \
        typedef theClass ThisClass; \
        typedef baseClass TheBaseClass; \
        (void)static_cast<ThisClass*>(nullptr); \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {

#define END_MESSAGE_MAP() \
            { 0, 0, 0, 0, AfxSig_end, (AFX_PMSG)0 } \
        }; \
        static const AFX_MSGMAP messageMap = { &TheBaseClass::GetThisMessageMap, &_messageEntries[0] }; \
        return &messageMap; \
    }

// The handler converted to the entry's common pointer type, after a checked
// conversion to the exact member type.
#define AFX_MSGFN(memberType, fn) reinterpret_cast<AFX_PMSG>(static_cast<memberType>(&ThisClass::fn))

class CCmdTarget : public CObject {
    DECLARE_DYNAMIC(CCmdTarget)
public:
    CCmdTarget() = default;
    ~CCmdTarget() override = default;

    // Routes a command or notification to this object's map. nCode: the
    // notification code in the low word and, for notifications, the message
    // (WM_NOTIFY, WM_REFLECT_BASE + ...) in the high word. TRUE when handled.
    virtual BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo);

    void BeginWaitCursor();
    void EndWaitCursor();
    void RestoreWaitCursor();

    // The map of this object's class (its chain of bases follows from it).
    const AFX_MSGMAP* GetMessageMapPublic() const { return GetMessageMap(); }

    // The first entry of the chain starting at pMap that matches.
    static const AFX_MSGMAP_ENTRY* FindMessageEntry(const AFX_MSGMAP* pMap, UINT nMsg, UINT nCode, UINT nID);

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;

private:
    static BOOL DispatchCmdMsg(CCmdTarget* pTarget, UINT nID, int nCode, AFX_PMSG pfn, void* pExtra,
                               UINT_PTR nSig, AFX_CMDHANDLERINFO* pHandlerInfo);
};

// The state of one user-interface element (a menu item, a button) that an
// ON_UPDATE_COMMAND_UI handler sets.
class CCmdUI {
public:
    CCmdUI();
    virtual ~CCmdUI() = default;

    virtual void Enable(BOOL bOn = TRUE);
    virtual void SetCheck(int nCheck = 1);  // 0 unchecked, 1 checked, 2 indeterminate
    virtual void SetRadio(BOOL bOn = TRUE);
    virtual void SetText(LPCTSTR lpszText);
    void ContinueRouting() { m_bContinueRouting = TRUE; }

    // Asks pTarget's map; TRUE when a handler ran.
    BOOL DoUpdate(CCmdTarget* pTarget, BOOL bDisableIfNoHndler);

    UINT m_nID;
    UINT m_nIndex;        // menu position
    HMENU m_hMenu;        // the menu of the item, or NULL
    HMENU m_hSubMenu;     // the item's own popup, or NULL
    CWnd* m_pOther;       // the control, or NULL
    BOOL m_bEnableChanged;
    BOOL m_bContinueRouting;
    UINT m_nIndexMax;
};

// Command entries. nCode/nID go through WORD like the system's own fields.
#define ON_COMMAND(id, fn) \
    { WM_COMMAND, CN_COMMAND, (WORD)(id), (WORD)(id), AfxSigCmd_v, AFX_MSGFN(void (CCmdTarget::*)(), fn) },
#define ON_COMMAND_EX(id, fn) \
    { WM_COMMAND, CN_COMMAND, (WORD)(id), (WORD)(id), AfxSigCmd_EX, AFX_MSGFN(BOOL (CCmdTarget::*)(UINT), fn) },
#define ON_COMMAND_RANGE(id, idLast, fn) \
    { WM_COMMAND, CN_COMMAND, (WORD)(id), (WORD)(idLast), AfxSigCmd_RANGE, AFX_MSGFN(void (CCmdTarget::*)(UINT), fn) },
#define ON_COMMAND_EX_RANGE(id, idLast, fn) \
    { WM_COMMAND, CN_COMMAND, (WORD)(id), (WORD)(idLast), AfxSigCmd_EX, AFX_MSGFN(BOOL (CCmdTarget::*)(UINT), fn) },
#define ON_UPDATE_COMMAND_UI(id, fn) \
    { WM_COMMAND, CN_UPDATE_COMMAND_UI, (WORD)(id), (WORD)(id), AfxSigCmdUI, AFX_MSGFN(void (CCmdTarget::*)(CCmdUI*), fn) },
#define ON_UPDATE_COMMAND_UI_RANGE(id, idLast, fn) \
    { WM_COMMAND, CN_UPDATE_COMMAND_UI, (WORD)(id), (WORD)(idLast), AfxSigCmdUI_RANGE, \
      AFX_MSGFN(void (CCmdTarget::*)(CCmdUI*, UINT), fn) },

// Control notifications sent as WM_COMMAND.
#define ON_CONTROL(code, id, fn) \
    { WM_COMMAND, (WORD)(code), (WORD)(id), (WORD)(id), AfxSigCmd_v, AFX_MSGFN(void (CCmdTarget::*)(), fn) },
#define ON_CONTROL_RANGE(code, id, idLast, fn) \
    { WM_COMMAND, (WORD)(code), (WORD)(id), (WORD)(idLast), AfxSigCmd_RANGE, AFX_MSGFN(void (CCmdTarget::*)(UINT), fn) },

// Notifications sent as WM_NOTIFY.
#define ON_NOTIFY(code, id, fn) \
    { WM_NOTIFY, (WORD)(int)(code), (WORD)(id), (WORD)(id), AfxSigNotify_v, \
      AFX_MSGFN(void (CCmdTarget::*)(NMHDR*, LRESULT*), fn) },
#define ON_NOTIFY_RANGE(code, id, idLast, fn) \
    { WM_NOTIFY, (WORD)(int)(code), (WORD)(id), (WORD)(idLast), AfxSigNotify_RANGE, \
      AFX_MSGFN(void (CCmdTarget::*)(UINT, NMHDR*, LRESULT*), fn) },
#define ON_NOTIFY_EX(code, id, fn) \
    { WM_NOTIFY, (WORD)(int)(code), (WORD)(id), (WORD)(id), AfxSigNotify_EX, \
      AFX_MSGFN(BOOL (CCmdTarget::*)(UINT, NMHDR*, LRESULT*), fn) },
#define ON_NOTIFY_EX_RANGE(code, id, idLast, fn) \
    { WM_NOTIFY, (WORD)(int)(code), (WORD)(id), (WORD)(idLast), AfxSigNotify_EX, \
      AFX_MSGFN(BOOL (CCmdTarget::*)(UINT, NMHDR*, LRESULT*), fn) },

// Notifications reflected back to the control that sent them. The _EX forms
// return FALSE to let the parent see the notification too.
#define ON_CONTROL_REFLECT(code, fn) \
    { WM_COMMAND + WM_REFLECT_BASE, (WORD)(code), 0, 0, AfxSigCmd_v, AFX_MSGFN(void (CCmdTarget::*)(), fn) },
#define ON_CONTROL_REFLECT_EX(code, fn) \
    { WM_COMMAND + WM_REFLECT_BASE, (WORD)(code), 0, 0, AfxSigCmd_b, AFX_MSGFN(BOOL (CCmdTarget::*)(), fn) },
#define ON_NOTIFY_REFLECT(code, fn) \
    { WM_NOTIFY + WM_REFLECT_BASE, (WORD)(int)(code), 0, 0, AfxSigNotify_v, \
      AFX_MSGFN(void (CCmdTarget::*)(NMHDR*, LRESULT*), fn) },
#define ON_NOTIFY_REFLECT_EX(code, fn) \
    { WM_NOTIFY + WM_REFLECT_BASE, (WORD)(int)(code), 0, 0, AfxSigNotify_b, \
      AFX_MSGFN(BOOL (CCmdTarget::*)(NMHDR*, LRESULT*), fn) },

// Buttons, edits, list boxes, combo boxes and statics.
#define ON_BN_CLICKED(id, fn) ON_CONTROL(BN_CLICKED, id, fn)
#define ON_BN_DOUBLECLICKED(id, fn) ON_CONTROL(BN_DOUBLECLICKED, id, fn)
#define ON_BN_SETFOCUS(id, fn) ON_CONTROL(BN_SETFOCUS, id, fn)
#define ON_BN_KILLFOCUS(id, fn) ON_CONTROL(BN_KILLFOCUS, id, fn)
#define ON_EN_CHANGE(id, fn) ON_CONTROL(EN_CHANGE, id, fn)
#define ON_EN_UPDATE(id, fn) ON_CONTROL(EN_UPDATE, id, fn)
#define ON_EN_SETFOCUS(id, fn) ON_CONTROL(EN_SETFOCUS, id, fn)
#define ON_EN_KILLFOCUS(id, fn) ON_CONTROL(EN_KILLFOCUS, id, fn)
#define ON_EN_MAXTEXT(id, fn) ON_CONTROL(EN_MAXTEXT, id, fn)
#define ON_EN_ERRSPACE(id, fn) ON_CONTROL(EN_ERRSPACE, id, fn)
#define ON_EN_HSCROLL(id, fn) ON_CONTROL(EN_HSCROLL, id, fn)
#define ON_EN_VSCROLL(id, fn) ON_CONTROL(EN_VSCROLL, id, fn)
#define ON_LBN_SELCHANGE(id, fn) ON_CONTROL(LBN_SELCHANGE, id, fn)
#define ON_LBN_DBLCLK(id, fn) ON_CONTROL(LBN_DBLCLK, id, fn)
#define ON_LBN_SELCANCEL(id, fn) ON_CONTROL(LBN_SELCANCEL, id, fn)
#define ON_LBN_SETFOCUS(id, fn) ON_CONTROL(LBN_SETFOCUS, id, fn)
#define ON_LBN_KILLFOCUS(id, fn) ON_CONTROL(LBN_KILLFOCUS, id, fn)
#define ON_LBN_ERRSPACE(id, fn) ON_CONTROL(LBN_ERRSPACE, id, fn)
#define ON_CBN_SELCHANGE(id, fn) ON_CONTROL(CBN_SELCHANGE, id, fn)
#define ON_CBN_DBLCLK(id, fn) ON_CONTROL(CBN_DBLCLK, id, fn)
#define ON_CBN_SETFOCUS(id, fn) ON_CONTROL(CBN_SETFOCUS, id, fn)
#define ON_CBN_KILLFOCUS(id, fn) ON_CONTROL(CBN_KILLFOCUS, id, fn)
#define ON_CBN_EDITCHANGE(id, fn) ON_CONTROL(CBN_EDITCHANGE, id, fn)
#define ON_CBN_EDITUPDATE(id, fn) ON_CONTROL(CBN_EDITUPDATE, id, fn)
#define ON_CBN_DROPDOWN(id, fn) ON_CONTROL(CBN_DROPDOWN, id, fn)
#define ON_CBN_CLOSEUP(id, fn) ON_CONTROL(CBN_CLOSEUP, id, fn)
#define ON_CBN_SELENDOK(id, fn) ON_CONTROL(CBN_SELENDOK, id, fn)
#define ON_CBN_SELENDCANCEL(id, fn) ON_CONTROL(CBN_SELENDCANCEL, id, fn)
#define ON_CBN_ERRSPACE(id, fn) ON_CONTROL(CBN_ERRSPACE, id, fn)
#define ON_STN_CLICKED(id, fn) ON_CONTROL(STN_CLICKED, id, fn)
#define ON_STN_DBLCLK(id, fn) ON_CONTROL(STN_DBLCLK, id, fn)
#define ON_STN_ENABLE(id, fn) ON_CONTROL(STN_ENABLE, id, fn)
#define ON_STN_DISABLE(id, fn) ON_CONTROL(STN_DISABLE, id, fn)
