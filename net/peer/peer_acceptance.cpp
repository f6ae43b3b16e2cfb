/*
 * Turns an accepted connection or a relayed request into an SPeerJob and starts a worker on it.
 * The mode set here decides whether the worker takes over the given channel, connects back or goes
 * to the relay. Checks on the asking user are left to the worker.
 */
#include "peer/peer_acceptance.h"

#include <net_channel.h>

#include <string.h>

#include "wire/packet_format.h"
#include "peer/incoming_peer_worker.h"

std::function<BOOL(STcpChannel*)> MakePeerAcceptHook(CTransactionManager* manager, SServerSession* session,
                                                     DWORD handshakeLimit) {
    // The hook keeps plain pointers, so manager and session must outlive it and the workers it
    // starts.
    return [manager, session, handshakeLimit](STcpChannel* channel) -> BOOL {
        SPeerJob job;
        job.channel = channel;
        job.mode = PEER_JOB_ACCEPTED;
        job.manager = manager;
        job.session = session;
        job.handshakeLimit = handshakeLimit;
        DWORD address = 0;
        WORD port = 0;
        // The worker passes this address to IncomingDone when it ends; without a peer name the
        // job's default stays.
        if (channel != NULL && channel->GetPeerName(address, port)) job.remoteAddress = address;
        return StartIncomingPeerWorker(job);
    };
}

BOOL StartRelayedStreamWorker(CTransactionManager* manager, WORD code, const BYTE* body, DWORD length,
                              DWORD handshakeLimit) {
    if (manager == NULL || body == NULL) return FALSE;
    SPeerJob job;
    job.manager = manager;
    job.handshakeLimit = handshakeLimit;
    if (code == packet::CODE_CALLBACK) {
        packet::CallbackStream s;
        if (!packet::DecodeCallbackStream(body, length, &s)) return FALSE;
        job.mode = PEER_JOB_CONNECT_BACK;
        job.uid = s.uid;
        job.port = s.port;
    } else if (code == packet::CODE_RELAY) {
        packet::RelayStream s;
        if (!packet::DecodeRelayStream(body, length, &s)) return FALSE;
        job.mode = PEER_JOB_RELAY;
        job.uid = s.uid;
        job.service = s.service;
        memcpy(job.token, s.token, sizeof job.token);
    } else {
        return FALSE;
    }
    // TRUE means only that a worker started: it may still end without connecting, for instance
    // when AllowedToCall finds the user offline.
    return StartIncomingPeerWorker(job);
}
