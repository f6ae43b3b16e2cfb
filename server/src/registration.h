// The two requests of users who are not logged in (header UID 0), each on a
// connection of its own: code 1 registers a new account, code 3 hands an
// existing account to the holder of its personal key.
//
// Both carry the Noise handshake's first message as their key block and,
// plain but tagged, the personal key's public blob, whose X25519 half must
// be the handshake's static key. Code 1: a key this server holds already is
// refused (a request sent again makes no second account); the record must
// keep the form limits; the new UID comes from --first-uid on. Code 3: the
// handshake is taken with any key, and answered only when it is the key
// held for the UID in the body. A refusal is the one-byte key block; every
// answer otherwise carries the handshake's second message and is tagged.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <vector>

#include "wire/packet_format.h"

#include <quarry_records.h>

class SHub;
class STcpChannel;

// The longest nick the registration form takes; conferences hold no longer one.
constexpr int kNickLimit = 20;
class CryptoKey;

// pkt: the whole first packet as read; serverKey: this connection's key object.
void ServeRegistration(SHub& hub, STcpChannel* channel, CryptoKey& serverKey, std::vector<BYTE>& pkt,
                       packet::Header& h);

// The record a registration stored for uid (with its UID), or for users
// made otherwise a record holding the nick only.
UserInfo RecordOf(SHub& hub, DWORD uid);
