/*
 * Opens, finds and feeds the windows of a contact, which the window manager looks up by dialog id,
 * uid and kind. The constructor hooks this object into the manager and into the services copy
 * handed to each new window, so that windows can ask for further ones; the destructor unhooks it
 * from the manager and closes the message windows. ShowMessageWindow and OpenContactWindow
 * activate an open window first and ask ConfirmAwayBusy before creating one. Waiting items are
 * peeked at the head of a contact's pending list and taken off it only when their kind can be
 * shown here.
 */
#include "message/conversation_windows.h"

#include <vector>

#include "contacts/contact_history.h"
#include "chat/chat_dlg_ids.h"
#include "chat/chat_pages.h"
#include "chat/chat_request.h"
#include "contacts/contact_list.h"
#include "message/message_page.h"
#include "message/message_wnd.h"
#include "message/send_later_page.h"
#include "transaction/presence_status.h"
#include <tessel.h>
#include "messages/window_messages.h"
#include "transaction/transaction.h"
#include "windows/wnd_manager.h"
#include "directory/contact_constants.h"

namespace {
const WORD kKindFiles = 33;
}  // namespace

CConversationWindows::CConversationWindows(const SMessageWindowServices& services) : m_services(services) {
    // The lambdas capture this, so they hold good only while this object lives at the same
    // address.
    m_services.showMessageWindow = [this](DWORD uid, int showCmd) { return ShowMessageWindow(uid, showCmd); };
    m_services.showFileTransfer = [this](DWORD uid) { return ShowFileTransfer(uid); };
    if (CWndManager* windows = m_services.context.windows) {
        windows->m_ShowMessageWindow = [this](DWORD uid) { return ShowMessageWindow(uid, SW_SHOW); };
        windows->m_OpenContactWindow = [this](DWORD uid, WORD kind) { return OpenContactWindow(uid, kind); };
        windows->m_ShowFileTransfer = [this](DWORD uid) { return ShowFileTransfer(uid); };
    }
}

CConversationWindows::~CConversationWindows() {
    // Unhooked before the windows close, so nothing run by their closing can come back through the
    // manager.
    if (CWndManager* windows = m_services.context.windows) {
        windows->m_ShowMessageWindow = nullptr;
        windows->m_OpenContactWindow = nullptr;
        windows->m_ShowFileTransfer = nullptr;
    }
    // The windows opened here call back into this object: they go with it.
    if (m_services.context.windows == NULL) return;
    std::vector<SWndRecord> records = m_services.context.windows->Records();
    for (const SWndRecord& r : records) {
        CMessageWnd* wnd = dynamic_cast<CMessageWnd*>(r.dialog);
        if (wnd != NULL && m_services.context.windows->IsRegistered(wnd) && wnd->m_hWnd != NULL) wnd->DestroyWindow();
    }
}

// TRUE means the open window was given the item; on FALSE it stays with the caller. Only text
// kinds are looked at, and only the window of kind 12, the kind ShowMessageWindow and
// OpenWaitingTexts create theirs with.
BOOL CConversationWindows::AppendToOpenWindow(STransaction* item) {
    if (item == NULL || m_services.context.windows == NULL || !IsTextKind(item->GetCode())) return FALSE;
    CMessageWnd* wnd = dynamic_cast<CMessageWnd*>(m_services.context.windows->FindDialog(IDD_COMPOSE_WND, item->m_Uid, 12));
    // A window on its way out takes nothing: the text waits instead.
    if (wnd == NULL || wnd->IsClosing() || wnd->m_pBody == NULL || wnd->m_pBody->m_hWnd == NULL) return FALSE;
    // Sent, not posted, so the window has handled item before this returns.
    wnd->m_pBody->SendMessage(WM_APPEND_MESSAGE, (WPARAM)item, 0);
    return TRUE;
}

CDialog* CConversationWindows::ShowMessageWindow(DWORD uid, int showCmd) {
    if (m_services.context.windows != NULL) {
        // An open window is brought up without the question; ConfirmAwayBusy stands only before a
        // new one.
        if (CDialog* open = m_services.context.windows->ActivateDialog(IDD_COMPOSE_WND, uid, 12)) return open;
    }
    if (!ConfirmAwayBusy(uid)) return NULL;
    CComposeWnd* wnd = new CComposeWnd(m_services, uid, 12);
    if (!wnd->CreateAndShow(showCmd, NULL)) {
        // A window that never came up deletes nothing itself.
        if (wnd->m_hWnd == NULL) delete wnd;
        return NULL;
    }
    return wnd;
}

CDialog* CConversationWindows::ShowFileTransfer(DWORD uid) { return OpenContactWindow(uid, kKindFiles); }

BOOL CConversationWindows::OpenAcceptedSession(STransaction* item) {
    // The cast gives NULL for a NULL item as well as for another type of transaction.
    SChatRequest* chat = dynamic_cast<SChatRequest*>(item);
    if (chat == NULL) return FALSE;
    OpenChatWindow(chat, m_services, NULL);
    return TRUE;
}

CDialog* CConversationWindows::OpenContactWindow(DWORD uid, WORD kind) {
    // Only files and chats pass: kind 12, for example, returns NULL here and has to go through
    // ShowMessageWindow.
    if (uid < kFirstUserUid || (kind != kKindFiles && kind != REQ_CHAT)) return NULL;
    if (m_services.context.windows != NULL) {
        // A running chat with him first, then his invitation, then the one being written.
        if (kind == REQ_CHAT) {
            if (CDialog* open = m_services.context.windows->ActivateDialog(IDD_CHAT_WND, uid, kind)) return open;
            if (CDialog* open = m_services.context.windows->ActivateDialog(IDD_INCOMING_WND, uid, kind)) return open;
        }
        if (CDialog* open = m_services.context.windows->ActivateDialog(IDD_COMPOSE_WND, uid, kind)) return open;
    }
    if (!ConfirmAwayBusy(uid)) return NULL;
    CComposeWnd* wnd = new CComposeWnd(m_services, uid, kind);
    if (!wnd->CreateAndShow(SW_SHOW, NULL)) {
        if (wnd->m_hWnd == NULL) delete wnd;
        return NULL;
    }
    return wnd;
}

BOOL CConversationWindows::OpenOutboxItem(const OutboxItem& item) {
    if (item.m_wKind != kKindFiles || item.m_dwUID < kFirstUserUid) return FALSE;
    // One window per contact and kind: an open one keeps its own set.
    if (m_services.context.windows != NULL && m_services.context.windows->FindDialog(IDD_COMPOSE_WND, item.m_dwUID, kKindFiles))
        return FALSE;
    // ConfirmAwayBusy is not called on this path, so an outbox item opens without a question.
    CComposeWnd* wnd = new CComposeWnd(m_services, item.m_dwUID, kKindFiles, &item);
    if (!wnd->CreateAndShow(item.m_bSendMinimized ? SW_SHOWMINNOACTIVE : SW_SHOW, NULL)) {
        if (wnd->m_hWnd == NULL) delete wnd;
        return FALSE;
    }
    // Posted, so the window gets its OK command from the message loop, after this has returned.
    if (item.m_bSendMinimized) wnd->PostMessage(WM_COMMAND, IDOK, 0);
    return TRUE;
}

void CConversationWindows::OpenWaitingTexts(DWORD uid) {
    STransaction* head = PeekPending(uid);
    if (head == NULL || !IsTextKind(head->GetCode())) return;
    // Read before the new window exists, since that window could otherwise be the active one
    // found.
    CDialog* active = m_services.context.windows != NULL ? m_services.context.windows->GetActiveDialog() : NULL;
    CComposeWnd* wnd = new CComposeWnd(m_services, uid, 12);
    if (!wnd->CreateAndShow(active != NULL ? SW_SHOWMINNOACTIVE : SW_SHOW, NULL)) {
        if (wnd->m_hWnd == NULL) delete wnd;
        return;
    }
    // Peeks again after each item and stops at the first that is not a text: with text, text,
    // files waiting, two are appended and the files stay queued.
    while ((head = PeekPending(uid)) != NULL && IsTextKind(head->GetCode()))
        wnd->AppendWaiting(m_services.context.contacts->TakeNextPendingItem(uid));
    if (active != NULL && ::IsWindow(active->m_hWnd)) {
        // The user keeps working where he was; the new window asks for a look.
        active->SetForegroundWindow();
        wnd->SendMessage(WM_FLASH_WINDOW, 0, 28);
    }
}

BOOL CConversationWindows::ConfirmAwayBusy(DWORD uid) {
    // Without a contact list the status is offline, which returns TRUE just below; so contacts is
    // known to be set where the display name is read.
    BYTE status = m_services.context.contacts != NULL ? m_services.context.contacts->GetUserStatus(uid) : STATUS_OFFLINE;
    if (status != STATUS_AWAY && status != STATUS_BUSY) return TRUE;
    unsigned long warned = 0;
    if (!ReadKey("Prefs", "WarningAB", warned, REGROOT_PRODUCT_CU)) {
        WriteKey("Prefs", "WarningAB", 0, REGROOT_PRODUCT_CU);
        return TRUE;
    }
    if (warned != 0) return TRUE;
    CString text;
    text.Format(GetStrByID(IDS_AWAY_BUSY_QUESTION, NULL), (LPCSTR)m_services.context.contacts->GetDisplayName(uid),
                (LPCSTR)GetStrByID(status == STATUS_AWAY ? IDS_AWAY_WORD : IDS_BUSY_WORD, NULL));
    // When askAwayBusy is set it replaces the dialog, and its answer is the result.
    if (m_services.askAwayBusy) return m_services.askAwayBusy(text);
    CAwayBusyPromptDlg prompt(text, NULL);
    return prompt.DoModal() == IDOK;
}

// Leaves the item in the list; TakeNextPendingItem is what gets it out. Contacts are searched
// before outsiders, and an unknown uid or an empty list gives NULL.
STransaction* CConversationWindows::PeekPending(DWORD uid) const {
    SContactList* contacts = m_services.context.contacts;
    if (contacts == NULL) return NULL;
    ContactListItem* entry = NULL;
    if (!contacts->m_contacts.Lookup(uid, entry) && !contacts->m_outsiders.Lookup(uid, entry)) return NULL;
    CPtrList* pending = entry != NULL ? static_cast<CPtrList*>(entry->m_pPending) : NULL;
    return pending != NULL && !pending->IsEmpty() ? static_cast<STransaction*>(pending->GetHead()) : NULL;
}

// The result tells the caller whether to go on: FALSE says an item was taken, even if no window
// came up for it. A head of another kind gives TRUE and stays queued, along with whatever waits
// behind it.
BOOL CConversationWindows::OpenNextPendingItem(DWORD uid, CWnd* parent) {
    STransaction* head = PeekPending(uid);
    // Other kinds open with the windows of their own.
    if (head == NULL || !(IsTextKind(head->GetCode()) || head->GetCode() == kKindFiles || head->GetCode() == REQ_CONFERENCE ||
                          head->GetCode() == REQ_CHAT))
        return TRUE;
    STransaction* item = m_services.context.contacts->TakeNextPendingItem(uid);
    CMessageWnd* wnd = OpenIncoming(item, parent);
    if (wnd != NULL) wnd->PostMessage(WM_ACTIVATE, WA_ACTIVE, 0);
    return FALSE;
}

CMessageWnd* CConversationWindows::OpenIncoming(STransaction* item, CWnd* parent) {
    if (item == NULL) return NULL;
    CIncomingWnd* wnd = new CIncomingWnd(m_services, item);
    if (!wnd->CreateAndShow(SW_SHOW, parent)) {
        if (wnd->m_hWnd == NULL) delete wnd;
        return NULL;
    }
    return wnd;
}

CDialog* CConversationWindows::OpenContact(DWORD uid, CWnd* parent) {
    if (uid == 0) return NULL;
    // NULL is no failure here: a waiting item was taken instead, and its window is not returned.
    if (!OpenNextPendingItem(uid, parent)) return NULL;
    CDialog* wnd = ShowMessageWindow(uid, SW_SHOW);
    if (wnd != NULL) wnd->PostMessage(WM_ACTIVATE, WA_ACTIVE, 0);
    return wnd;
}
