// OLE: initialisation with a message filter, data objects and drop targets.
//
// A window accepts dropped data through a COleDropTarget member: Register
// it on the window once it exists; the drag's events then arrive as the
// virtual OnDragEnter, OnDragOver, OnDragLeave and OnDrop, with points in the
// window's client coordinates. The registration ends with the window.
#pragma once

#include <afxwin.h>
#include <ole2.h>

// The DROPEFFECT_ bits of a drag.
typedef DWORD DROPEFFECT;

// Initialises OLE for the calling thread and installs its message filter.
// FALSE when OLE could not be initialised.
BOOL AFXAPI AfxOleInit();
// Undoes AfxOleInit on the calling thread (nothing when it did not run there).
void AFXAPI AfxOleTerm(BOOL bJustRevoke = FALSE);

// How the thread answers when an outgoing COM call is refused or waits.
class COleMessageFilter : public CCmdTarget {
    DECLARE_DYNAMIC(COleMessageFilter)
public:
    COleMessageFilter();
    ~COleMessageFilter() override;

    BOOL Register();
    void Revoke();

    // Milliseconds before a call refused with "retry later" is tried again;
    // 0: give up at once.
    void SetRetryReply(DWORD nRetryReply = 0) { m_nRetryReply = nRetryReply; }
    // Milliseconds a call may wait (retrying) before it is given up.
    void SetMessagePendingDelay(DWORD nTimeout = 5000) { m_nTimeout = nTimeout; }
    void EnableBusyDialog(BOOL bEnableBusy = TRUE) { m_bEnableBusy = bEnableBusy; }
    void EnableNotRespondingDialog(BOOL bEnableNotResponding = TRUE) { m_bEnableNotResponding = bEnableNotResponding; }
    DWORD GetRetryReply() const { return m_nRetryReply; }
    DWORD GetMessagePendingDelay() const { return m_nTimeout; }

    // The filter's answers (what the COM interface returns).
    virtual DWORD HandleIncomingCall(DWORD dwCallType);
    virtual DWORD RetryRejectedCall(DWORD dwTickCount, DWORD dwRejectType);
    virtual DWORD MessagePending(DWORD dwTickCount, DWORD dwPendingType);

    IMessageFilter* GetInterface();

protected:
    DWORD m_nRetryReply;
    DWORD m_nTimeout;
    BOOL m_bEnableBusy;
    BOOL m_bEnableNotResponding;
    BOOL m_bRegistered;

private:
    struct XMessageFilter : IMessageFilter {
        COleMessageFilter* m_pThis;
        STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
        STDMETHOD_(ULONG, AddRef)() override;
        STDMETHOD_(ULONG, Release)() override;
        STDMETHOD_(DWORD, HandleInComingCall)(DWORD dwCallType, HTASK htaskCaller, DWORD dwTickCount,
                                              LPINTERFACEINFO lpInterfaceInfo) override;
        STDMETHOD_(DWORD, RetryRejectedCall)(HTASK htaskCallee, DWORD dwTickCount, DWORD dwRejectType) override;
        STDMETHOD_(DWORD, MessagePending)(HTASK htaskCallee, DWORD dwTickCount, DWORD dwPendingType) override;
    } m_xMessageFilter;
    LONG m_nRefs;
};

// The message filter AfxOleInit installed on the calling thread, or NULL.
COleMessageFilter* AFXAPI AfxOleGetMessageFilter();

// A view of an IDataObject (a drag's data, the clipboard).
class COleDataObject {
public:
    COleDataObject();
    ~COleDataObject();

    void Attach(LPDATAOBJECT lpDataObject, BOOL bAutoRelease = TRUE);
    LPDATAOBJECT Detach();
    void Release();
    BOOL AttachClipboard();

    void BeginEnumFormats();
    BOOL GetNextFormat(LPFORMATETC lpFormatEtc);
    BOOL IsDataAvailable(CLIPFORMAT cfFormat, LPFORMATETC lpFormatEtc = NULL);
    // The data as a storage medium the caller releases (ReleaseStgMedium).
    BOOL GetData(CLIPFORMAT cfFormat, LPSTGMEDIUM lpStgMedium, LPFORMATETC lpFormatEtc = NULL);
    // The data in global memory that the caller frees (GlobalFree); NULL when absent.
    HGLOBAL GetGlobalData(CLIPFORMAT cfFormat, LPFORMATETC lpFormatEtc = NULL);

    LPDATAOBJECT m_lpDataObject;
    LPENUMFORMATETC m_lpEnumerator;
    BOOL m_bAutoRelease;

private:
    COleDataObject(const COleDataObject&) = delete;
    COleDataObject& operator=(const COleDataObject&) = delete;
};

class COleDropTarget : public CCmdTarget {
    DECLARE_DYNAMIC(COleDropTarget)
public:
    COleDropTarget();
    ~COleDropTarget() override;

    // Makes the window a drop target; FALSE when it is one already or OLE refuses.
    BOOL Register(CWnd* pWnd);
    virtual void Revoke();

    // Points are in the window's client coordinates; the answers are DROPEFFECT_ values.
    virtual DROPEFFECT OnDragEnter(CWnd* pWnd, COleDataObject* pDataObject, DWORD dwKeyState, CPoint point);
    virtual DROPEFFECT OnDragOver(CWnd* pWnd, COleDataObject* pDataObject, DWORD dwKeyState, CPoint point);
    virtual BOOL OnDrop(CWnd* pWnd, COleDataObject* pDataObject, DROPEFFECT dropEffect, CPoint point);
    // (DROPEFFECT)-1: not handled here, OnDrop decides.
    virtual DROPEFFECT OnDropEx(CWnd* pWnd, COleDataObject* pDataObject, DROPEFFECT dropDefault, DROPEFFECT dropList,
                                CPoint point);
    virtual void OnDragLeave(CWnd* pWnd);
    virtual DROPEFFECT OnDragScroll(CWnd* pWnd, DWORD dwKeyState, CPoint point);

    // The registered interface (what the system calls during a drag).
    IDropTarget* GetInterface();
    HWND m_hWnd;

private:
    struct XDropTarget : IDropTarget {
        COleDropTarget* m_pThis;
        STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
        STDMETHOD_(ULONG, AddRef)() override;
        STDMETHOD_(ULONG, Release)() override;
        STDMETHOD(DragEnter)(LPDATAOBJECT lpDataObject, DWORD grfKeyState, POINTL pt, LPDWORD pdwEffect) override;
        STDMETHOD(DragOver)(DWORD grfKeyState, POINTL pt, LPDWORD pdwEffect) override;
        STDMETHOD(DragLeave)() override;
        STDMETHOD(Drop)(LPDATAOBJECT lpDataObject, DWORD grfKeyState, POINTL pt, LPDWORD pdwEffect) override;
    } m_xDropTarget;
    LONG m_nRefs;
    LPDATAOBJECT m_lpDataObject;  // the data of the drag in progress
    CPoint ClientPoint(POINTL pt) const;
};
