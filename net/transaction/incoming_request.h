// Work that arrives on an open channel (or in a server push): it runs on a
// worker thread and reports to its owner, the transaction manager.
#pragma once

#include "transaction/transaction.h"

class SIncomingRequest : public STransaction {
public:
    SIncomingRequest(SNetChannel* channel, CryptoKey* sendKey, CryptoKey* receiveKey, DWORD uid, HWND owner);

    // A worker runs Execute, then posts WM_USER + GetCode() to the owner
    // with the status and this object.
    void Run() override;

private:
    static void Worker(STransaction* self);
};
