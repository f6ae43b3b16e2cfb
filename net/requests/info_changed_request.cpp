/*
 * Reads four bytes from the peer's encrypted channel and refuses the request if the UID in them
 * differs from m_Uid; on a match the status stays as it was.
 */
#include "requests/info_changed_request.h"

#include <net_stream.h>
#include <stream_codec.h>

SInfoChangedRequest::SInfoChangedRequest(SNetChannel* channel, CryptoKey* sendKey, CryptoKey* receiveKey, DWORD uid,
                                         HWND owner)
    : SIncomingRequest(channel, sendKey, receiveKey, uid, owner), m_ReadTimeout(kReadTimeout) {}

void SInfoChangedRequest::Execute() {
    if (m_pChannel == NULL) {
        m_Status = TX_BROKEN;
        return;
    }
    RC4Stream s(m_pChannel, m_pSendKey, m_pReceiveKey);
    BYTE raw[4];
    s.Read(raw, sizeof raw, m_ReadTimeout);
    if (tether::load_u32(raw) != m_Uid) m_Status = TX_REFUSED;
}
