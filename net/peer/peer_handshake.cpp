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
    std::unique_ptr<CryptoKey> peerKey = contacts ? contacts->NewPeerKey(p.peerUid) : nullptr;
    if (!peerKey) return TX_KEY_REFUSED;
    peerKey->SetUid(p.ownUid);   // own-to-peer: (own UID, the peer's public key)

    const DWORD exchange = peer::MakeExchangeWord(p.protocol, p.flags, p.capabilities);
    BYTE hello[peer::kHelloSize];
    peer::EncodeHello(exchange, p.ownUid, hello);
    const int peerEnhanced = (p.capabilities >> 2) & 1;
    DWORD v = p.ownVersion;
    int rc = 0;
    std::unique_ptr<CryptoKey> own;
    NetDeadline dl(ms == NET_DEFAULT_TIMEOUT ? channel->GetTimeout() : ms);
    channel->Write(hello, sizeof hello, dl.Left());
    if (p.flags & peer::kOneKeyExchange) {
        rc = SendKeyToClient(channel, peerKey.get(), v, peerEnhanced, p.hPersonalKey, dl.Left());
    } else {
        own.reset(new CryptoKey(p.peerUid, p.hPersonalKey));   // peer-to-own
        rc = Identify(channel, peerKey.get(), own.get(), v, peerEnhanced, dl.Left());
    }
    if (rc != 0) return TX_KEY_REFUSED;
    // One key object serves both directions when the exchange made no own key.
    *recvKey = own ? own.release() : peerKey.get();
    *sendKey = peerKey.release();
    *version = v;
    return TX_OK;
}
