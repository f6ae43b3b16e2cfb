/*
 * Starts each text as a request of its own and finishes it on the window's thread. Send hands the
 * request to m_Requests, and its completion message brings it back through OnSendDone to be saved,
 * reported and deleted. CreateSenderWindow must come before Send.
 */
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
    m_Requests.Abandon();
    // Requests post to this window, so they are given up before it goes.
    if (m_hWnd != NULL) DestroyWindow();
}

BOOL CTextSender::CreateSenderWindow() {
    return CreateEx(0, AfxRegisterWndClass(0), "", WS_POPUP | WS_DISABLED, 0, 0, 0, 0, NULL, NULL);
}

STextMessageRequest* CTextSender::Send(DWORD recipient, DWORD ownUid, LPCSTR text) {
    if (m_hWnd == NULL) return NULL;
    // Without a contact list the recipient counts as offline, so the text goes through the server.
    BOOL online = m_pContacts != NULL && m_pContacts->GetUserStatus(recipient) != STATUS_OFFLINE;
    BOOL direct = online && m_pContacts->CanConnectDirect(recipient);
    std::unique_ptr<STextMessageRequest> r(new (std::nothrow)
                                               STextMessageRequest(recipient, ownUid, text, m_hWnd, direct));
    return m_Requests.Start(std::move(r), &STextMessageRequest::Run);
}

LRESULT CTextSender::OnSendDone(WPARAM wParam, LPARAM lParam) {
    // Only one of ours that posted its completion: anyone can post here.
    std::unique_ptr<STextMessageRequest> r = m_Requests.Take(lParam);
    if (!r) return 0;
    const DWORD status = (DWORD)wParam;
    if (status == TX_OK && m_pDelivery != NULL) m_pDelivery->SaveToHistory(r.get());
    // r is deleted on return, so the callback must not keep the pointer.
    if (m_OnSendDone) m_OnSendDone(r.get(), status);
    return 0;
}
