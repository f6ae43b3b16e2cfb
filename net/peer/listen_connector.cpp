/*
 * Waits for the peer to connect to this side. StartConnector opens the listener before it queues
 * the request, because WriteBody sends the port that the listener got. A zero answer lets Notify
 * start the thread, whose ConnectBody accepts into m_pChannel for the handshake.
 */
#include "peer/listen_connector.h"

#include <net_channel.h>
#include <net_stream.h>

#include <string.h>

#include "session/server_session.h"

SListenConnector::SListenConnector(STransaction* owner, const DynamicUserInfo& info, const STransactionEnv& env)
    : SQueuedConnector(owner, 3, info, env), m_pListen(NULL) {
    m_pWriter = WriteBody;
    m_pReader = ReadReply;
}

SListenConnector::~SListenConnector() { delete m_pListen; }

void SListenConnector::CancelChannels() {
    SPeerConnector::CancelChannels();
    // The thread waits in Accept on the listener, so cancelling m_pChannel alone would not address
    // that wait.
    if (m_pListen != NULL) m_pListen->Cancel();
}

void SListenConnector::StartConnector() {
    NET_INFO tag = {2, 1, m_OwnerCode, m_Uid};
    m_pChannel = new STcpChannel(tag);
    // On the address the session's own listener uses, any port.
    DWORD address = INADDR_ANY;
    if (m_Env.session != NULL) {
        sockaddr_in a;
        memcpy(&a, m_Env.session->GetListenAddr(), sizeof a);
        address = a.sin_addr.s_addr;
    }
    m_pListen = new STcpChannel(tag, 0, address, 1);
    if (!m_pListen->Listen()) {
        // Nothing is queued yet and the done event is still signalled from its creation, so the
        // race sees this way as finished.
        Cancel();
        return;
    }
    Queue();
}

void SListenConnector::WriteBody(CFile* file, void* self, WORD*) {
    SListenConnector* c = static_cast<SListenConnector*>(static_cast<STransaction*>(self));
    DWORD address = 0;
    WORD port = 0;
    if (!c->m_pListen->GetSockName(address, port)) throw NetException(NET_BROKEN);
    SStream s(file, 0);
    s << (DWORD)c->m_Uid << port;
}

BOOL SListenConnector::ReadReply(CFile* file, void* self) {
    SListenConnector* c = static_cast<SListenConnector*>(static_cast<STransaction*>(self));
    SStream s(file, 1);
    WORD result = 0;
    s >> result;
    // With a status other than TX_OK, Notify cancels both channels and signals done instead of
    // starting the thread.
    if (result != 0) c->SetResult(TX_UNREACHABLE);
    return TRUE;
}

BOOL SListenConnector::ConnectBody() {
    m_pListen->Accept(static_cast<STcpChannel*>(m_pChannel), kAcceptTimeout);
    return TRUE;
}
