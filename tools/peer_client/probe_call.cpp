#include "probe_call.h"

#include <net_channel.h>
#include <net_exception.h>
#include <net_stream.h>

SProbeCall::SProbeCall(DWORD peerUid, DWORD ownUid, HWND owner, DWORD methods)
    : SServerRequest(peerUid, owner), m_bPeerClosed(FALSE), m_OwnUid(ownUid) {
    static const DWORD bits[4] = {1, 2, 4, 8};
    for (int i = 0; i < 4; ++i) m_Enable[i] = (methods & bits[i]) ? 1 : 0;
}

void SProbeCall::Start() {
    if (!StartWorker(Worker)) Notify();
}

void SProbeCall::Worker(STransaction* self) {
    SProbeCall* call = static_cast<SProbeCall*>(self);
    if (call->ConnectPeer(TRUE, call->m_Enable)) call->ExecuteGuarded();
    call->Notify();
}

void SProbeCall::Execute() {
    RC4Stream s(m_pChannel, m_pSendKey, m_pReceiveKey);
    s << (WORD)REQ_INFO_CHANGED << m_OwnUid;
    // Code 37 has no answer: the receiver reads the UID and closes. Waiting
    // for that close keeps this side from tearing the way down (a relay
    // pipe, say) before the notice got through.
    try {
        BYTE b;
        m_pChannel->Read(&b, 1, kCloseWait);
    } catch (NetException& e) {
        m_bPeerClosed = e.GetCode() == NET_BROKEN;
    }
}
