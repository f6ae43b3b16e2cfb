// Answers a peer's request for the own picture (code 35): u32 size, then
// the file's bytes. The factory has refused blocked senders before this is
// built. A file that is missing, empty, larger than PictureParam::kMaxSize
// or not a picture answers size 0 ("no picture"): nothing else is sent.
#pragma once

#include <winsock2.h>
#include <afx.h>

#include "transaction/incoming_request.h"

class SSendPictureRequest : public SIncomingRequest {
public:
    static constexpr DWORD kWriteTimeout = 30000;
    static constexpr DWORD kChunk = 65536;

    // uid: the authenticated asker.
    SSendPictureRequest(SNetChannel* channel, CryptoKey* sendKey, CryptoKey* receiveKey, DWORD uid, HWND owner);

    WORD GetCode() const override { return REQ_PICTURE; }
    void Execute() override;

    // The file to answer with (empty: the own picture of the account).
    CString m_Path;
    DWORD m_WriteTimeout;
    DWORD m_Sent;  // the size answered
};
