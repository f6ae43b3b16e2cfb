// The connecting side of a peer connection: the hello, then the key
// exchange with the two users' keys, mutually authenticated in every form.
#pragma once

#include <winsock2.h>
#include <windows.h>

class SNetChannel;
class IPeerDirectory;
class CryptoKey;

struct SPeerHandshake {
    DWORD ownUid = 0;
    DWORD peerUid = 0;
    DWORD hPersonalKey = 0;   // stays the caller's
    DWORD ownVersion = 0;     // PackVerInfo
    BYTE protocol = 0;        // the peer's protocol byte as the contact list knows it
    BYTE flags = 0;           // the transaction's exchange flags (bit 0 one-key exchange)
    WORD capabilities = 0;    // the peer's capability word as the contact list knows it
};

// Writes the hello and runs the exchange. 0 on success: *sendKey and
// *recvKey are the caller's (one object for the one-key exchange) and
// *version is the peer's. TX_KEY_REFUSED when no key is known for the peer
// or the exchange was refused. Channel failures throw NetException.
// ms bounds the hello and the exchange together.
//
// The hello always has the protocol 2 form (magic, exchange word, UID) and
// the exchange is always the authenticated one, also for a peer the list
// gives protocol 0 or 1: the old UID-only hello is not spoken.
DWORD RunConnectingHandshake(SNetChannel* channel, const IPeerDirectory* contacts, const SPeerHandshake& p,
                             CryptoKey** sendKey, CryptoKey** recvKey, DWORD* version, DWORD ms);
