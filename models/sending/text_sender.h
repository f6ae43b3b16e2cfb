// Sends texts without a message window: each text goes out as its own
// transaction whose completion comes back to this hidden window, which
// stores a delivered one in the history (through the delivery) and then
// tells the caller. The text is taken as it stands (the caller's packed,
// encoded message text).
#pragma once

#include <winsock2.h>
#include <afxwin.h>

#include <functional>

#include "transaction/request_owner.h"

class SContactList;
class IIncomingDelivery;
class STextMessageRequest;

class CTextSender : public CWnd {
public:
    // Neither is owned; both outlive this object.
    CTextSender(SContactList* contacts, IIncomingDelivery* delivery);
    ~CTextSender() override;

    BOOL CreateSenderWindow();

    // Starts the text to recipient from ownUid: directly when the recipient
    // is online and may be reached directly, else through the server. NULL
    // when nothing could be started (no window, no memory).
    STextMessageRequest* Send(DWORD recipient, DWORD ownUid, LPCSTR text);

    // Sends still running.
    int GetRunningCount() const { return m_Requests.Count(); }

    // After a send completed (after a delivered one is in the history),
    // before its transaction is deleted.
    std::function<void(STextMessageRequest* request, DWORD status)> m_OnSendDone;

protected:
    afx_msg LRESULT OnSendDone(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    SContactList* m_pContacts;
    IIncomingDelivery* m_pDelivery;
    TRequestOwner<STextMessageRequest> m_Requests;
};
