// Builds one plain packet for the server: the header, the key block of the
// login, the body that a writer appends, and room for the tag. Sealing
// happens later, when the sender writes it.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <vector>

#include "transaction/transaction.h"

class CryptoKey;

struct SPacketRequest {
    WORD code = 0;
    DWORD uid = 0;
    DWORD version = 0;
    DWORD sequence = 0;
    DWORD connection = 0;
    WORD flags = 0;             // request flags before the writer's and the builder's
    bool wantReply = false;
    SBodyWriter writer = NULL;
    void* context = NULL;
    // The login's key block: message 1 of the handshake for sessionKey,
    // proving hOwnKey; keyFlags go into its payload.
    CryptoKey* sessionKey = NULL;
    DWORD hOwnKey = 0;
    int keyFlags = 0;
};

enum SPacketBuild {
    PACKET_BUILT = 0,
    PACKET_KEY_FAILED,     // the handshake message could not be made
    PACKET_WRITER_FAILED,  // the body writer threw
    PACKET_TOO_LONG,       // header, key block and body over 65535 bytes
};

SPacketBuild BuildPacket(const SPacketRequest& request, std::vector<BYTE>& out);
