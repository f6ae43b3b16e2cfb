// Key exchanges: one mutually authenticated Noise IK handshake
// (handshake_codec.h) behind every call. Each returns 0 on success and
// NET_KEY_REFUSED when the other side's key is not the one expected or a
// message fails its check; a channel that fails throws NetException.
// On success the key objects hold the connection's traffic keys (shared,
// one set per direction); RC4Stream and SCrypto::Encrypt / Decrypt use them.
//
// Peer exchanges: the key object holding the peer's public key is the send
// key, the one holding the own personal key the receive key, on both sides.
// The initiator's user id (the send key's on the connecting side, the
// receive key's on the accepting side) is bound into the handshake.
// version: the own packed version in, the peer's out. peerEnhanced is not
// needed: both sides always use full strength.
//
// ms bounds the whole exchange on a channel (every read and write of it
// together); NET_NO_TIMEOUT waits for ever, NET_DEFAULT_TIMEOUT takes the
// channel's own time-out. It has no default: every caller says how long a
// silent other side may hold it.
#pragma once

#include "net_channel.h"
#include "handshake_codec.h"

class CFile;
class CryptoKey;

const int NET_KEY_REFUSED = 26;

// Connecting side, two key objects.
int Identify(SNetChannel* channel, CryptoKey* sendKey, CryptoKey* recvKey, DWORD& version, int peerEnhanced, DWORD ms);
// Accepting side: refuses a peer whose static key is not sendKey's.
int OnIdentify(SNetChannel* channel, CryptoKey* sendKey, CryptoKey* recvKey, DWORD& version, int peerEnhanced,
               DWORD ms);
// One key object for both directions. The connecting side proves its own
// personal key too, so it names it: hOwnKey.
int SendKeyToClient(SNetChannel* channel, CryptoKey* key, DWORD& version, int peerEnhanced, DWORD hOwnKey, DWORD ms);
// Accepting side of it: ownKey (peer uid, own personal key) gets the
// traffic keys and serves as both keys; peerKey holds the peer's public key.
int RecvKeyFromClient(SNetChannel* channel, CryptoKey* ownKey, CryptoKey* peerKey, DWORD& version, DWORD ms);

// With the server. key: (own uid, the server's public key); hOwnKey: the
// own personal key. The packet form writes message 1 (the key block) and
// gives key traffic keys for what rides with it (client to server only);
// RecvKeyReply takes the server's message 2 and installs the final keys.
int SendKey(CFile* out, CryptoKey* key, int flags, DWORD hOwnKey);
int RecvKeyReply(const BYTE* block, DWORD length, CryptoKey* key, DWORD* serverVersion = NULL);
// The whole exchange on a channel.
int SendKey(SNetChannel* channel, CryptoKey* key, int flags, DWORD hOwnKey, DWORD ms);

// The server's side. serverKey: a key object of the server's own key for
// this connection. expectedPeer: the key held for uid (NULL: any, then the
// caller checks peerPublic before it answers or trusts anything).
int AcceptKey(const BYTE* block, DWORD length, DWORD uid, CryptoKey* serverKey, CryptoKey* expectedPeer,
              BYTE peerPublic[32], tether::HsPayload* payload = NULL);
int SendKeyReply(CFile* out, CryptoKey* serverKey, DWORD version);
// The server's answer to a refused key block (one byte).
void SendKeyRefusal(CFile* out);
int AcceptKey(SNetChannel* channel, DWORD uid, CryptoKey* serverKey, CryptoKey* expectedPeer, BYTE peerPublic[32],
              DWORD& version, DWORD ms);
