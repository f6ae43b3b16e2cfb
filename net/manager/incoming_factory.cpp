#include "manager/incoming_factory.h"

#include "directory/contact_constants.h"
#include <net_exception.h>

SIncomingFactory::SIncomingFactory() : m_hOwner(NULL), m_OwnUid(0), m_pFilter(NULL) {
    for (SIncomingBuilder& b : m_Builders) b = NULL;
}

BOOL SIncomingFactory::SetBuilder(WORD code, SIncomingBuilder builder) {
    const RequestCodeInfo* info = FindRequestCode(code);
    if (info == nullptr || !info->incoming || info->className == nullptr || code >= kMaxCode) return FALSE;
    m_Builders[code] = builder;
    return TRUE;
}

SIncomingBuilder SIncomingFactory::Find(WORD code) const {
    return code < kMaxCode ? m_Builders[code] : NULL;
}

BOOL SIncomingFactory::IsPolicyKind(WORD code) {
    return code == REQ_CHAT || code == REQ_FILE_TRANSFER || code == REQ_VOICE_CHAT || code == REQ_VOICE_MESSAGE ||
           code == REQ_MULTIMEDIA_CHAT;
}

IncomingVerdict SIncomingFactory::Check(WORD code, BOOL onPeerConnection, DWORD uid, DWORD* policy) {
    if (policy) *policy = 0;
    const RequestCodeInfo* info = FindRequestCode(code);
    if (info == nullptr || !info->incoming || info->className == nullptr) return INCOMING_NO_CLASS;
    if (!onPeerConnection) return INCOMING_ACCEPTED;  // the sender is checked when the push completes

    // A peer is never the server, a system account or ourselves.
    if (IsServerOnlyCode(code)) return INCOMING_SERVER_ONLY;
    if (IsSystemUid(uid)) return INCOMING_SYSTEM_UID;
    if (uid == m_OwnUid) return INCOMING_OWN_UID;
    // Nothing may run for a blocked sender, not even an automatic answer;
    // without a filter the ignore list cannot be asked, so nobody gets in.
    if (m_pFilter == NULL || m_pFilter->IsBlocked(uid)) return INCOMING_BLOCKED;
    DWORD bits = m_pFilter->GetPolicy(uid, code);
    if (policy) *policy = bits;
    if (IsPolicyKind(code) && (bits & EVENT_AUTO_DECLINE)) return INCOMING_DECLINED;
    return INCOMING_ACCEPTED;
}

BOOL SIncomingFactory::Create(STransaction** out, WORD code, SNetChannel* channel, CryptoKey* sendKey,
                              CryptoKey* receiveKey, DWORD uid, const BYTE* body, DWORD length) {
    *out = NULL;
    DWORD policy = 0;
    IncomingVerdict verdict = Check(code, channel != NULL, uid, &policy);
    if (verdict == INCOMING_DECLINED) throw NetException(2);
    if (verdict != INCOMING_ACCEPTED) return FALSE;
    SIncomingBuilder builder = Find(code);
    if (builder == NULL) return FALSE;  // the class is not part of this build
    SIncomingArrival request = {code, channel, sendKey, receiveKey, uid, m_hOwner, policy, body, length, m_OwnUid};
    *out = builder(request);
    return TRUE;
}
