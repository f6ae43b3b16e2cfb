#include "transaction/server_request.h"

#include "session/server_session.h"

SServerSession* SServerRequest::s_pSession = NULL;

SServerRequest::SServerRequest(DWORD uid, HWND owner) : STransaction(uid, owner) {}

void SServerRequest::Start() {
    if (m_bQueued) {
        if (s_pSession != NULL) {
            s_pSession->SendRequest(this, kQueueTimeout);   // notifies itself when nothing was queued
        } else {
            m_Status = TX_UNREACHABLE;
            Notify();
        }
        return;
    }
    if (!StartWorker(Worker)) Notify();
}

void SServerRequest::Worker(STransaction* self) {
    SServerRequest* r = static_cast<SServerRequest*>(self);
    // The server is reached through the queue only: a request to it that
    // is not queued ends unreachable.
    if (r->ConnectPeer(r->m_Uid != 1, NULL)) r->ExecuteGuarded();
    r->Notify();
}
