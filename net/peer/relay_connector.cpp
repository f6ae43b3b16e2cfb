/*
 * Asks the server through the session's queue for a relay token, then opens a leg to the server
 * that presents it. StartConnector creates the channel before it queues the request, WriteBody and
 * ReadReply are installed as the packet's writer and reader, and ConnectBody needs both the
 * channel and the token they leave behind. OpenRelayLeg holds no state of the class and works on
 * the channel it is given.
 */
#include "peer/relay_connector.h"

#include <net_channel.h>
#include <net_stream.h>

#include <string.h>

BOOL OpenRelayLeg(SNetChannel* channel, LPCSTR serverAddress, WORD serverPort, const peer::RelayLeg& leg,
                  DWORD connectMs, DWORD limitMs) {
    // The limits apply step by step and add up: with 10000 ms for each, connect, write and read
    // together may take about 30 seconds.
    channel->Connect(serverAddress, serverPort, connectMs);
    BYTE bytes[peer::kRelayLegSize];
    peer::EncodeRelayLeg(leg, bytes);
    channel->Write(bytes, sizeof bytes, limitMs);
    BYTE result[2];
    channel->Read(result, sizeof result, limitMs);
    // The low byte comes first: 01 00 is 1 and 00 01 is 256, and both count as a refusal.
    return (result[0] | result[1] << 8) == 0;
}

SRelayConnector::SRelayConnector(STransaction* owner, const DynamicUserInfo& info, const STransactionEnv& env)
    : SQueuedConnector(owner, 4, info, env), m_RelayService(peer::RelayServiceOf(owner->GetCode())) {
    memset(m_Token, 0, sizeof m_Token);
    m_pWriter = WriteBody;
    m_pReader = ReadReply;
}

void SRelayConnector::StartConnector() {
    NET_INFO tag = {3, 1, m_OwnerCode, m_Uid};
    m_pChannel = CreateChannel(tag, &m_Env.settings, FALSE, FALSE).release();
    Queue();
}

void SRelayConnector::WriteBody(CFile* file, void* self, WORD*) {
    // The untyped pointer is taken as an STransaction first and then cast down, so that the
    // compiler can adjust the address if the base does not lie at the start of the object.
    SRelayConnector* c = static_cast<SRelayConnector*>(static_cast<STransaction*>(self));
    SStream s(file, 0);
    s << (DWORD)c->m_Uid << c->m_RelayService;
}

BOOL SRelayConnector::ReadReply(CFile* file, void* self) {
    SRelayConnector* c = static_cast<SRelayConnector*>(static_cast<STransaction*>(self));
    SStream s(file, 1);
    WORD result = 0;
    s >> result;
    if (result != 0) {
        c->SetResult(TX_UNREACHABLE);
        // TRUE here means that the reply was dealt with; the failure itself travels in the result
        // that was set.
        return TRUE;
    }
    // A refusal may come without a token; an acceptance must bring one.
    try {
        s.Read(c->m_Token, sizeof c->m_Token);
    } catch (NetException&) {
        c->SetResult(TX_UNREACHABLE);
    }
    return TRUE;
}

BOOL SRelayConnector::ConnectBody() {
    peer::RelayLeg leg;
    leg.own = m_Env.ownUid;
    leg.peer = m_Uid;
    leg.service = m_RelayService;
    memcpy(leg.token, m_Token, sizeof leg.token);
    if (OpenRelayLeg(m_pChannel, m_Env.serverAddress, m_Env.serverPort, leg, kLegTimeout, kLegTimeout)) return TRUE;
    SetResult(TX_REFUSED);
    return FALSE;
}
