#include "transaction/incoming_request.h"

SIncomingRequest::SIncomingRequest(SNetChannel* channel, CryptoKey* sendKey, CryptoKey* receiveKey, DWORD uid,
                                   HWND owner)
    : STransaction(channel, sendKey, receiveKey, uid, owner) {}

void SIncomingRequest::Run() {
    // The manager keeps the object registered: when the post fails it stays
    // there (and is freed with the manager's entries), never here.
    if (!StartWorker(Worker)) PostCompletion((LPARAM)this);
}

void SIncomingRequest::Worker(STransaction* self) {
    SIncomingRequest* r = static_cast<SIncomingRequest*>(self);
    r->ExecuteGuarded();
    r->PostCompletion((LPARAM)r);
}
