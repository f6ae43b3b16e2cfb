// The program's message numbers before the toolkit's headers, which
// define some of the same names as macros.
#include "messages/window_messages.h"
#include "windows/wnd_manager.h"

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <tessel.h>

#include "base_dialog.h"
#include "session/upgrade_notice.h"

// The dialog base has its own constant for this message; if the two numbers drifted apart, the
// sender and the handler would no longer meet, so the build stops instead.
static_assert(kWmFlashWindow == WM_FLASH_WINDOW, "the dialog base's flash message");

namespace {
DWORD SystemNow() { return (DWORD)time(NULL); }
}  // namespace

BEGIN_MESSAGE_MAP(CWndManager, CWnd)
    ON_MESSAGE(WM_UPGRADE_NOTICE, OnUpgradeNotice)
END_MESSAGE_MAP()

CWndManager::CWndManager() : m_pfnFreeUrl(&free), m_nUpgradeNotices(0), m_pfnNow(&SystemNow) {}

CWndManager::~CWndManager() {
    // The dialogs go while the records still exist, since a modeless one unregisters itself here
    // as its window is destroyed.
    DestroyAll();
    if (m_hWnd != NULL)
        DestroyWindow();
}

BOOL CWndManager::CreateManagerWindow() {
    if (m_hWnd != NULL)
        return TRUE;
    LPCTSTR cls = AfxRegisterWndClass(0, NULL, NULL, NULL);
    return CreateEx(0, cls, "", WS_DISABLED, 0, 0, 0, 0, NULL, (HMENU)0);
}

UINT CWndManager::TemplateOf(const CDialog* dialog) {
    if (const CBaseDialog* base = dynamic_cast<const CBaseDialog*>(dialog))
        return base->m_nTemplateId;
    // A plain CDialog has an id only when its template was given by number. One named by a string
    // yields 0, as does NULL, and no search for a real id finds it.
    if (dialog != NULL && IS_INTRESOURCE(dialog->m_lpszTemplateName))
        return (UINT)(UINT_PTR)dialog->m_lpszTemplateName;
    return 0;
}

void CWndManager::Cascade(CDialog* dialog, WORD kind) {
    if (dialog->m_hWnd == NULL)
        return;
    // Goes from the newest record back, so the new window is placed against the latest one of its
    // kind. If that one has no usable window, the dialog stays where it is and older ones are not
    // tried.
    for (size_t i = m_Records.size(); i-- > 0;) {
        const SWndRecord& r = m_Records[i];
        if (r.kind != kind || r.dialog == dialog)
            continue;
        if (r.dialog->m_hWnd == NULL || !::IsWindow(r.dialog->m_hWnd))
            return;
        // The placement gives the restored position even while that window is minimized.
        WINDOWPLACEMENT wp = {};
        wp.length = sizeof(wp);
        if (!::GetWindowPlacement(r.dialog->m_hWnd, &wp))
            return;
        CRect own, work;
        dialog->GetWindowRect(&own);
        ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
        int left = wp.rcNormalPosition.left, top = wp.rcNormalPosition.top;
        int x = kCascadeStep, y = kCascadeStep;
        // With the last window at (100, 80), a new one of 400 by 300 and a work area of 1024 by
        // 740, 525 and 405 both fit and it goes to (125, 105). With left at 600 the sum is 1025,
        // so it starts again at (25, 25).
        if (own.Width() + left + kCascadeStep < work.right && own.Height() + top + kCascadeStep < work.bottom) {
            x = left + kCascadeStep;
            y = top + kCascadeStep;
        }
        dialog->SetWindowPos(NULL, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return;
    }
}

int CWndManager::RegisterWindow(CDialog* dialog, DWORD uid, WORD kind) {
    if (dialog == NULL)
        return -1;
    // Registering a dialog twice gives its existing index and keeps the first uid and kind. An
    // index holds only until an earlier record is erased.
    for (size_t i = 0; i < m_Records.size(); ++i)
        if (m_Records[i].dialog == dialog)
            return (int)i;
    Cascade(dialog, kind);
    SWndRecord r = {};
    r.dialog = dialog;
    r.uid = uid;
    r.kind = kind;
    m_Records.push_back(r);
    return (int)m_Records.size() - 1;
}

void CWndManager::UnregisterWindow(CDialog* dialog) {
    for (size_t i = 0; i < m_Records.size(); ++i)
        if (m_Records[i].dialog == dialog) {
            m_Records.erase(m_Records.begin() + i);
            return;
        }
}

SWindowContext CWndManager::DialogContext() {
    SWindowContext c = m_WindowContext ? m_WindowContext() : SWindowContext();
    c.windows = this;
    if (c.contacts == NULL) c.contacts = m_pContacts;
    return c;
}

BOOL CWndManager::IsRegistered(const CDialog* dialog) const {
    for (const SWndRecord& r : m_Records)
        if (r.dialog == dialog)
            return TRUE;
    return FALSE;
}

CDialog* CWndManager::FindDialog(UINT templateId, DWORD uid, WORD kind) const {
    for (const SWndRecord& r : m_Records) {
        if (TemplateOf(r.dialog) != templateId)
            continue;
        // A uid or kind of 0 matches any record, and the oldest match wins.
        if (uid != 0 && r.uid != uid)
            continue;
        if (kind != 0 && r.kind != kind)
            continue;
        return r.dialog;
    }
    return NULL;
}

CDialog* CWndManager::ActivateDialog(UINT templateId, DWORD uid, WORD kind) {
    CDialog* d = FindDialog(templateId, uid, kind);
    // A dialog without a window is still returned, though nothing is activated; NULL tells the
    // caller that none is registered.
    if (d != NULL && d->m_hWnd != NULL) {
        if (d->IsIconic())
            d->ShowWindow(SW_RESTORE);
        ::SetForegroundWindow(d->m_hWnd);
    }
    return d;
}

CDialog* CWndManager::GetActiveDialog() const {
    HWND active = ::GetActiveWindow();
    if (active == NULL)
        return NULL;
    for (const SWndRecord& r : m_Records)
        if (r.dialog->m_hWnd == active)
            return r.dialog;
    return NULL;
}

// The walks go over a copy: a window that closes itself on the notice
// leaves the records, and one unregistered meanwhile is skipped.
void CWndManager::CloseAll() {
    std::vector<SWndRecord> copy = m_Records;
    // Posted, so the dialogs handle WM_CLOSE later and may put it off; they can still be open when
    // this returns.
    for (const SWndRecord& r : copy)
        if (IsRegistered(r.dialog) && r.dialog->m_hWnd != NULL)
            r.dialog->PostMessage(WM_CLOSE, 0, 0);
}

void CWndManager::SendConnectionState(UINT templateId, WPARAM state) {
    std::vector<SWndRecord> copy = m_Records;
    for (const SWndRecord& r : copy)
        if (IsRegistered(r.dialog) && r.dialog->m_hWnd != NULL && TemplateOf(r.dialog) == templateId)
            r.dialog->SendMessage(WM_SERVER_CONNECTION, state, 0);
}

void CWndManager::NotifyPictureChanged(DWORD uid, const char* path) {
    std::vector<SWndRecord> copy = m_Records;
    // Sent rather than posted: path has to stay valid only until this call returns.
    for (const SWndRecord& r : copy)
        if (IsRegistered(r.dialog) && r.dialog->m_hWnd != NULL)
            r.dialog->SendMessage(WM_PICTURE_CHANGED, uid, (LPARAM)path);
}

void CWndManager::DestroyAll() {
    std::vector<SWndRecord> copy = m_Records;
    for (const SWndRecord& r : copy) {
        if (!IsRegistered(r.dialog))
            continue;
        // A dialog that is no application dialog does not unregister itself.
        CDialog* d = r.dialog;
        // Taken out first, so a dialog that unregisters itself finds nothing left to remove.
        // DestroyWindow may delete the dialog, so d is not touched after it.
        UnregisterWindow(d);
        if (d->m_hWnd != NULL)
            d->DestroyWindow();
    }
    m_Records.clear();
}

BOOL CWndManager::WithinRemindPeriod() const {
    unsigned long since = 0;
    if (!ReadKey("Prefs", "Upgrade_Remind", since, REGROOT_PRODUCT_CU))
        return FALSE;
    // A reminder stored at 1000000 holds back the notice up to 1604799 (604799 seconds later) and
    // no longer at 1604800. Without a stored value nothing is held back.
    DWORD now = m_pfnNow();
    // A time ahead of the clock is no reminder.
    return since <= now && now - since < kRemindSeconds;
}

LRESULT CWndManager::OnUpgradeNotice(WPARAM wParam, LPARAM lParam) {
    // The text belongs to this handler once claimed, so every path below runs on to m_pfnFreeUrl.
    // A callback that needs it later has to copy it.
    char* url = SUpgradeNotice::Claim(wParam);
    if (url == NULL)
        return 0;
    // Counted even when an open upgrade window or the remind period keeps it from being shown.
    ++m_nUpgradeNotices;
    if (FindDialog(IDD_UPGRADE) == NULL && !WithinRemindPeriod()) {
        if (m_ShowUpgrade) {
            m_ShowUpgrade(url, (DWORD)lParam);
        } else if (m_Log) {
            char line[160];
            // The text is cut at 100 characters, so the longest line is 18 + 100 + 2 + 10 + 7 =
            // 137 characters, within the 160.
            _snprintf(line, sizeof line, "\n upgrade notice: %.100s (%lu bytes)", url, (unsigned long)lParam);
            line[sizeof line - 1] = '\0';
            m_Log(line);
        }
    }
    m_pfnFreeUrl(url);
    return 0;
}
