// Events, mutexes, semaphores, critical sections and their lock helpers.
#include <afx.h>
#include <afxmt.h>

IMPLEMENT_DYNAMIC(CSyncObject, CObject)
IMPLEMENT_DYNAMIC(CSemaphore, CSyncObject)
IMPLEMENT_DYNAMIC(CMutex, CSyncObject)
IMPLEMENT_DYNAMIC(CEvent, CSyncObject)
IMPLEMENT_DYNAMIC(CCriticalSection, CSyncObject)

// Taken: signalled, or a mutex whose previous owner ended without releasing it.
static BOOL Acquired(DWORD waitResult) {
    return waitResult == WAIT_OBJECT_0 || waitResult == WAIT_ABANDONED;
}

CSyncObject::CSyncObject(LPCSTR pstrName) : m_hObject(NULL), m_strName(pstrName) {}

CSyncObject::~CSyncObject() {
    if (m_hObject) CloseHandle(m_hObject);
}

BOOL CSyncObject::Lock(DWORD dwTimeout) {
    return m_hObject && Acquired(WaitForSingleObject(m_hObject, dwTimeout));
}

CSemaphore::CSemaphore(LONG lInitialCount, LONG lMaxCount, LPCSTR pstrName,
                       LPSECURITY_ATTRIBUTES lpsaAttributes)
    : CSyncObject(pstrName) {
    if (lMaxCount < 1 || lInitialCount < 0 || lInitialCount > lMaxCount) AfxThrowInvalidArgException();
    m_hObject = CreateSemaphoreA(lpsaAttributes, lInitialCount, lMaxCount, pstrName);
    if (!m_hObject) AfxThrowResourceException();
}

BOOL CSemaphore::Unlock() { return Unlock(1, NULL); }

BOOL CSemaphore::Unlock(LONG lCount, LPLONG lpPrevCount) {
    return ReleaseSemaphore(m_hObject, lCount, lpPrevCount);
}

CMutex::CMutex(BOOL bInitiallyOwn, LPCSTR pstrName, LPSECURITY_ATTRIBUTES lpsaAttribute)
    : CSyncObject(pstrName) {
    m_hObject = CreateMutexA(lpsaAttribute, bInitiallyOwn, pstrName);
    if (!m_hObject) AfxThrowResourceException();
}

BOOL CMutex::Unlock() { return ReleaseMutex(m_hObject); }

CEvent::CEvent(BOOL bInitiallyOwn, BOOL bManualReset, LPCSTR pstrName,
               LPSECURITY_ATTRIBUTES lpsaAttribute)
    : CSyncObject(pstrName) {
    m_hObject = CreateEventA(lpsaAttribute, bManualReset, bInitiallyOwn, pstrName);
    if (!m_hObject) AfxThrowResourceException();
}

BOOL CEvent::SetEvent() { return ::SetEvent(m_hObject); }
BOOL CEvent::PulseEvent() { return ::PulseEvent(m_hObject); }
BOOL CEvent::ResetEvent() { return ::ResetEvent(m_hObject); }

CCriticalSection::CCriticalSection() : CSyncObject(NULL) { InitializeCriticalSection(&m_sect); }

CCriticalSection::~CCriticalSection() { DeleteCriticalSection(&m_sect); }

BOOL CCriticalSection::Lock() {
    EnterCriticalSection(&m_sect);
    return TRUE;
}

BOOL CCriticalSection::Lock(DWORD dwTimeout) {
    if (dwTimeout == INFINITE) return Lock();
    if (TryEnterCriticalSection(&m_sect)) return TRUE;
    DWORD start = GetTickCount();
    for (;;) {
        Sleep(1);
        if (TryEnterCriticalSection(&m_sect)) return TRUE;
        if (GetTickCount() - start >= dwTimeout) return FALSE;
    }
}

BOOL CCriticalSection::Unlock() {
    LeaveCriticalSection(&m_sect);
    return TRUE;
}

CSingleLock::CSingleLock(CSyncObject* pObject, BOOL bInitialLock)
    : m_pObject(pObject), m_hObject(pObject ? pObject->m_hObject : NULL), m_bAcquired(FALSE) {
    if (!pObject) AfxThrowInvalidArgException();
    if (bInitialLock) Lock();
}

BOOL CSingleLock::Lock(DWORD dwTimeOut) {
    if (m_bAcquired) return TRUE;  // one lock object holds its object once
    m_bAcquired = m_pObject->Lock(dwTimeOut);
    return m_bAcquired;
}

BOOL CSingleLock::Unlock() {
    if (m_bAcquired) m_bAcquired = !m_pObject->Unlock();
    return !m_bAcquired;
}

BOOL CSingleLock::Unlock(LONG lCount, LPLONG lPrevCount) {
    if (m_bAcquired) m_bAcquired = !m_pObject->Unlock(lCount, lPrevCount);
    return !m_bAcquired;
}

CMultiLock::CMultiLock(CSyncObject* ppObjects[], DWORD dwCount, BOOL bInitialLock)
    : m_dwCount(dwCount) {
    if (!ppObjects || dwCount == 0 || dwCount > MAXIMUM_WAIT_OBJECTS) AfxThrowInvalidArgException();
    for (DWORD i = 0; i < dwCount; ++i) {
        if (!ppObjects[i] || !ppObjects[i]->m_hObject) AfxThrowInvalidArgException();
        m_ppObjectArray[i] = ppObjects[i];
        m_hObjects[i] = ppObjects[i]->m_hObject;
        m_bLockedArray[i] = FALSE;
    }
    if (bInitialLock) Lock();
}

DWORD CMultiLock::Lock(DWORD dwTimeOut, BOOL bWaitForAll, DWORD dwWakeMask) {
    DWORD result = dwWakeMask
                       ? MsgWaitForMultipleObjects(m_dwCount, m_hObjects, bWaitForAll, dwTimeOut, dwWakeMask)
                       : WaitForMultipleObjects(m_dwCount, m_hObjects, bWaitForAll, dwTimeOut);
    DWORD index = (DWORD)-1;
    if (result >= WAIT_OBJECT_0 && result < WAIT_OBJECT_0 + m_dwCount) index = result - WAIT_OBJECT_0;
    else if (result >= WAIT_ABANDONED_0 && result < WAIT_ABANDONED_0 + m_dwCount)
        index = result - WAIT_ABANDONED_0;
    if (index != (DWORD)-1) {
        if (bWaitForAll) {
            for (DWORD i = 0; i < m_dwCount; ++i) m_bLockedArray[i] = TRUE;
        } else {
            m_bLockedArray[index] = TRUE;
        }
    }
    return result;
}

BOOL CMultiLock::Unlock() {
    BOOL ok = TRUE;
    for (DWORD i = 0; i < m_dwCount; ++i) {
        if (!m_bLockedArray[i]) continue;
        if (m_ppObjectArray[i]->Unlock()) m_bLockedArray[i] = FALSE;
        else ok = FALSE;
    }
    return ok;
}

BOOL CMultiLock::Unlock(LONG lCount, LPLONG lPrevCount) {
    BOOL ok = TRUE;
    for (DWORD i = 0; i < m_dwCount; ++i) {
        if (!m_bLockedArray[i]) continue;
        if (m_ppObjectArray[i]->Unlock(lCount, lPrevCount)) m_bLockedArray[i] = FALSE;
        else ok = FALSE;
    }
    return ok;
}

BOOL CMultiLock::IsLocked(DWORD dwItem) const {
    return dwItem < m_dwCount && m_bLockedArray[dwItem];
}
