// The call-back way (code 52): this side listens and asks the peer, through
// the server, to connect to it; whoever connects in time is then greeted
// and must prove the peer's key like any other way.
#pragma once

#include "peer/peer_connector.h"

class SListenConnector : public SQueuedConnector {
public:
    static constexpr DWORD kAcceptTimeout = 7000;

    SListenConnector(STransaction* owner, const DynamicUserInfo& info, const STransactionEnv& env);
    ~SListenConnector() override;

    WORD GetCode() const override { return REQ_CALLBACK; }
    void StartConnector() override;
    BOOL ConnectBody() override;

    // Body: u32 peer UID, u16 port of the listening channel.
    static void WriteBody(CFile* file, void* self, WORD* flags);
    // Reply: u16 result; non-zero: the peer cannot be asked.
    static BOOL ReadReply(CFile* file, void* self);

    STcpChannel* m_pListen;

protected:
    void CancelChannels() override;
};
