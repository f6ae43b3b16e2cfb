#include "peer/peer_handshake.h"

#include <key_exchange.h>
#include <net_channel.h>
#include <sigilon.h>

#include "directory/peer_directory.h"
#include "wire/peer_hello.h"
#include "transaction/transaction.h"

DWORD RunConnectingHandshake(SNetChannel* channel, const IPeerDirectory* contacts, const SPeerHandshake& p,
                             CryptoKey** sendKey, CryptoKey** recvKey, DWORD* version, DWORD ms) {
    *sendKey = *recvKey = NULL;
    // Without the key the list holds for the peer nobody could be checked.
    CryptoKey* peerKey = contacts ? contacts->NewPeerKey(p.peerUid) : NULL;
    if (peerKey == NULL) return TX_KEY_REFUSED;
    peerKey->SetUid(p.ownUid);   // own-to-peer: (own UID, the peer's public key)

    const DWORD exchange = peer::MakeExchangeWord(p.protocol, p.flags, p.capabilities);
    BYTE hello[peer::kHelloSize];
    peer::EncodeHello(exchange, p.ownUid, hello);
    const int peerEnhanced = (p.capabilities >> 2) & 1;
    DWORD v = p.ownVersion;
    int rc = 0;
    CryptoKey* own = NULL;
    try {
        NetDeadline dl(ms == NET_DEFAULT_TIMEOUT ? channel->GetTimeout() : ms);
        channel->Write(hello, sizeof hello, dl.Left());
        if (p.flags & peer::kOneKeyExchange) {
            rc = SendKeyToClient(channel, peerKey, v, peerEnhanced, p.hPersonalKey, dl.Left());
        } else {
            own = new CryptoKey(p.peerUid, p.hPersonalKey);   // peer-to-own
            rc = Identify(channel, peerKey, own, v, peerEnhanced, dl.Left());
        }
    } catch (...) {
        delete own;
        delete peerKey;
        throw;
    }
    if (rc != 0) {
        delete own;
        delete peerKey;
        return TX_KEY_REFUSED;
    }
    *sendKey = peerKey;
    *recvKey = own ? own : peerKey;
    *version = v;
    return TX_OK;
}
