// A peer's notice that its details changed (code 37). The transaction
// manager then asks the server for them. The UID in the body must be the
// sender's own, which the connection's handshake authenticated: a peer may
// announce only its own change, so any other UID is refused and nothing is
// asked for it.
#pragma once

#include "transaction/incoming_request.h"

class SInfoChangedRequest : public SIncomingRequest {
public:
    static constexpr DWORD kReadTimeout = 30000;

    // uid: the authenticated sender of the connection.
    SInfoChangedRequest(SNetChannel* channel, CryptoKey* sendKey, CryptoKey* receiveKey, DWORD uid, HWND owner);

    WORD GetCode() const override { return REQ_INFO_CHANGED; }
    // Reads the u32 UID after the request code; another UID than the
    // sender's: TX_REFUSED.
    void Execute() override;

    DWORD m_ReadTimeout;
};
