/*
 * Sends the picture code over the encrypted channel, reads a size and then that many bytes in
 * chunks. The result is kept in m_pPicture until DetachPicture takes it or the destructor frees
 * it.
 */
#include "requests/get_picture_request.h"

#include <net_stream.h>
#include <stream_codec.h>

#include <memory>

SGetPictureRequest::SGetPictureRequest(DWORD uid, HWND owner)
    : SServerRequest(uid, owner), m_pPicture(NULL), m_ReplyTimeout(kReplyTimeout), m_StallTimeout(kStallTimeout),
      m_TotalTimeout(kTotalTimeout) {}

SGetPictureRequest::~SGetPictureRequest() { delete m_pPicture; }

PictureParam* SGetPictureRequest::DetachPicture() {
    PictureParam* p = m_pPicture;
    // Clearing the member passes the ownership on; otherwise the destructor would free the
    // caller's picture.
    m_pPicture = NULL;
    return p;
}

void SGetPictureRequest::Execute() {
    // A result of an earlier run goes first, so a run that fails leaves NULL and not an old
    // picture.
    delete m_pPicture;
    m_pPicture = NULL;
    if (m_pChannel == NULL) {
        m_Status = TX_BROKEN;
        return;
    }
    RC4Stream s(m_pChannel, m_pSendKey, m_pReceiveKey);
    const BYTE code[2] = {BYTE(REQ_PICTURE & 0xFF), BYTE(REQ_PICTURE >> 8)};
    s.Write(code, sizeof code, m_ReplyTimeout);
    BYTE raw[4];
    s.Read(raw, sizeof raw, m_ReplyTimeout);
    DWORD size = tether::load_u32(raw);
    if (size == 0) {
        m_Status = TX_NO_PICTURE;
        return;
    }
    if (size > PictureParam::kMaxSize) {
        m_Status = TX_ERROR;
        return;
    }
    // The local pointer owns the buffer until the last chunk is in, so an exception from a read
    // frees a half-filled picture.
    std::unique_ptr<PictureParam> picture(new PictureParam(size));
    if (picture->m_pData == NULL || picture->m_dwSize != size) {
        m_Status = TX_ERROR;
        return;
    }
    NetDeadline total(m_TotalTimeout);
    for (DWORD done = 0; done < size;) {
        // A picture of 150000 bytes is read as 65536, 65536 and 18928.
        DWORD n = size - done < kChunk ? size - done : kChunk;
        DWORD left = total.Left();
        if (left == 0) throw NetException(NET_TIMEOUT);
        s.Read(picture->m_pData + done, n, left < m_StallTimeout ? left : m_StallTimeout);
        done += n;
    }
    m_pPicture = picture.release();
}
