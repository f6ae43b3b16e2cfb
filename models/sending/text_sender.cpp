#include "sending/text_sender.h"

#include <new>

#include "contacts/contact_list.h"
#include "manager/incoming_item.h"
#include "requests/text_message_request.h"
#include "transaction/presence_status.h"

BEGIN_MESSAGE_MAP(CTextSender, CWnd)
    ON_MESSAGE(WM_TRANSACTION_DONE(REQ_TEXT_MESSAGE), OnSendDone)
END_MESSAGE_MAP()

CTextSender::CTextSender(SContactList* contacts, IIncomingDelivery* delivery)
    : m_pContacts(contacts), m_pDelivery(delivery) {}

CTextSender::~CTextSender() {
    // A queued one leaves the session's queue when cancelled; deleting
    // waits for a direct attempt's worker.
    for (STextMessageRequest* r : m_Running) r->CancelAll();
    for (STextMessageRequest* r : m_Running) delete r;
    m_Running.clear();
    if (m_hWnd != NULL) DestroyWindow();
}

BOOL CTextSender::CreateSenderWindow() {
    return CreateEx(0, AfxRegisterWndClass(0), "", WS_POPUP | WS_DISABLED, 0, 0, 0, 0, NULL, NULL);
}

STextMessageRequest* CTextSender::Send(DWORD recipient, DWORD ownUid, LPCSTR text) {
    if (m_hWnd == NULL) return NULL;
    BOOL online = m_pContacts != NULL && m_pContacts->GetUserStatus(recipient) != STATUS_OFFLINE;
    BOOL direct = online && m_pContacts->CanConnectDirect(recipient);
    STextMessageRequest* r = new (std::nothrow) STextMessageRequest(recipient, ownUid, text, m_hWnd, direct);
    if (r == NULL) return NULL;
    // Listed before it runs: its completion may be posted at once.
    m_Running.push_back(r);
    r->Run();
    return r;
}

LRESULT CTextSender::OnSendDone(WPARAM wParam, LPARAM lParam) {
    // Only one of ours that posted its completion: anyone can post here.
    STextMessageRequest* r = NULL;
    for (auto it = m_Running.begin(); it != m_Running.end(); ++it) {
        if ((LPARAM)*it == lParam && (*it)->HasPostedCompletion()) {
            r = *it;
            m_Running.erase(it);
            break;
        }
    }
    if (r == NULL) return 0;
    const DWORD status = (DWORD)wParam;
    if (status == TX_OK && m_pDelivery != NULL) m_pDelivery->SaveToHistory(r);
    if (m_OnSendDone) m_OnSendDone(r, status);
    delete r;
    return 0;
}
