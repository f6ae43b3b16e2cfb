// Asks a peer for its picture (code 35) on a thread of its own, over the
// connection the race won. The picture's size is bounded before anything
// is allocated, and every read has a time-out: the size within
// m_ReplyTimeout, each 64 KiB of the picture within m_StallTimeout and the
// whole picture within m_TotalTimeout.
#pragma once

#include <quarry_records.h>

#include "transaction/server_request.h"

class SGetPictureRequest : public SServerRequest {
public:
    static constexpr DWORD kReplyTimeout = 30000;
    static constexpr DWORD kStallTimeout = 30000;
    static constexpr DWORD kTotalTimeout = 300000;
    static constexpr DWORD kChunk = 65536;

    // uid: the peer.
    SGetPictureRequest(DWORD uid, HWND owner);
    ~SGetPictureRequest() override;

    WORD GetCode() const override { return REQ_PICTURE; }
    // Size 0: TX_NO_PICTURE. A size above PictureParam::kMaxSize: TX_ERROR,
    // nothing read. A read that runs out of time: TX_TIMEOUT. Only a whole
    // picture is kept.
    void Execute() override;

    // The picture for the caller to keep (NULL when none came).
    PictureParam* DetachPicture();

    PictureParam* m_pPicture;   // owned
    DWORD m_ReplyTimeout;
    DWORD m_StallTimeout;
    DWORD m_TotalTimeout;
};
