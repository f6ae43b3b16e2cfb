// OLE initialisation per thread and the thread's message filter.
#include <afxole.h>

IMPLEMENT_DYNAMIC(COleMessageFilter, CCmdTarget)

namespace {
struct OleThreadState {
    bool bInitialized = false;
    COleMessageFilter* pFilter = nullptr;
};
thread_local OleThreadState t_ole;
}  // namespace

BOOL AFXAPI AfxOleInit() {
    if (t_ole.bInitialized) return TRUE;
    HRESULT hr = ::OleInitialize(NULL);
    if (FAILED(hr)) return FALSE;
    t_ole.bInitialized = true;
    t_ole.pFilter = new COleMessageFilter;
    if (!t_ole.pFilter->Register()) {
        delete t_ole.pFilter;
        t_ole.pFilter = nullptr;
    }
    return TRUE;
}

void AFXAPI AfxOleTerm(BOOL bJustRevoke) {
    if (!t_ole.bInitialized) return;
    if (t_ole.pFilter != nullptr) {
        t_ole.pFilter->Revoke();
        delete t_ole.pFilter;
        t_ole.pFilter = nullptr;
    }
    if (bJustRevoke) return;
    ::OleUninitialize();
    t_ole.bInitialized = false;
}

COleMessageFilter* AFXAPI AfxOleGetMessageFilter() { return t_ole.pFilter; }

COleMessageFilter::COleMessageFilter()
    : m_nRetryReply(10000), m_nTimeout(8000), m_bEnableBusy(TRUE), m_bEnableNotResponding(TRUE), m_bRegistered(FALSE),
      m_nRefs(1) {
    m_xMessageFilter.m_pThis = this;
}

COleMessageFilter::~COleMessageFilter() { Revoke(); }

BOOL COleMessageFilter::Register() {
    if (m_bRegistered) return TRUE;
    IMessageFilter* pOld = NULL;
    if (FAILED(::CoRegisterMessageFilter(&m_xMessageFilter, &pOld))) return FALSE;
    if (pOld != NULL) pOld->Release();
    m_bRegistered = TRUE;
    return TRUE;
}

void COleMessageFilter::Revoke() {
    if (!m_bRegistered) return;
    IMessageFilter* pOld = NULL;
    ::CoRegisterMessageFilter(NULL, &pOld);
    if (pOld != NULL) pOld->Release();
    m_bRegistered = FALSE;
}

IMessageFilter* COleMessageFilter::GetInterface() { return &m_xMessageFilter; }

DWORD COleMessageFilter::HandleIncomingCall(DWORD) { return SERVERCALL_ISHANDLED; }

DWORD COleMessageFilter::RetryRejectedCall(DWORD dwTickCount, DWORD dwRejectType) {
    // A refused call is given up; a busy callee is asked again after the
    // retry delay until the waiting time is used up.
    if (dwRejectType != SERVERCALL_RETRYLATER || m_nRetryReply == 0) return (DWORD)-1;
    if (dwTickCount >= m_nTimeout) return (DWORD)-1;
    return m_nRetryReply;
}

DWORD COleMessageFilter::MessagePending(DWORD, DWORD) { return PENDINGMSG_WAITDEFPROCESS; }

STDMETHODIMP COleMessageFilter::XMessageFilter::QueryInterface(REFIID riid, void** ppv) {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IMessageFilter)) {
        *ppv = static_cast<IMessageFilter*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = NULL;
    return E_NOINTERFACE;
}

// The object belongs to its C++ owner; the count only keeps COM's bookkeeping.
STDMETHODIMP_(ULONG) COleMessageFilter::XMessageFilter::AddRef() { return (ULONG)InterlockedIncrement(&m_pThis->m_nRefs); }
STDMETHODIMP_(ULONG) COleMessageFilter::XMessageFilter::Release() { return (ULONG)InterlockedDecrement(&m_pThis->m_nRefs); }

STDMETHODIMP_(DWORD) COleMessageFilter::XMessageFilter::HandleInComingCall(DWORD dwCallType, HTASK, DWORD, LPINTERFACEINFO) {
    return m_pThis->HandleIncomingCall(dwCallType);
}

STDMETHODIMP_(DWORD) COleMessageFilter::XMessageFilter::RetryRejectedCall(HTASK, DWORD dwTickCount, DWORD dwRejectType) {
    return m_pThis->RetryRejectedCall(dwTickCount, dwRejectType);
}

STDMETHODIMP_(DWORD) COleMessageFilter::XMessageFilter::MessagePending(HTASK, DWORD dwTickCount, DWORD dwPendingType) {
    return m_pThis->MessagePending(dwTickCount, dwPendingType);
}
