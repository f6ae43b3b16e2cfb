// The relay way (code 61): the server issues a token for this pair, tells
// the peer, and pipes the two legs that present it; the peers' own hello
// and key exchange run inside the pipe, which the server cannot read.
#pragma once

#include "peer/peer_connector.h"
#include "wire/relay_format.h"

class SRelayConnector : public SQueuedConnector {
public:
    static constexpr DWORD kLegTimeout = 10000;

    SRelayConnector(STransaction* owner, const DynamicUserInfo& info, const STransactionEnv& env);

    WORD GetCode() const override { return REQ_RELAY; }
    void StartConnector() override;
    BOOL ConnectBody() override;

    // Body: u32 peer UID, u16 relay service.
    static void WriteBody(CFile* file, void* self, WORD* flags);
    // Reply: u16 result, then (only after 0) the 16-byte token.
    static BOOL ReadReply(CFile* file, void* self);

    BYTE m_Token[peer::kRelayTokenSize];
    WORD m_RelayService;
};

// Opens a relay leg on a channel: connects to the server within connectMs,
// writes the 30 bytes and reads the u16 result, each within legMs. TRUE
// for result 0.
BOOL OpenRelayLeg(SNetChannel* channel, LPCSTR serverAddress, WORD serverPort, const peer::RelayLeg& leg,
                  DWORD connectMs, DWORD legMs);
