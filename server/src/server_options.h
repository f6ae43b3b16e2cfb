// The stand-in's command line: where it listens, where its data lives,
// and the faults it is told to show.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

enum ServerFault : DWORD {
    FAULT_NO_REPLY = 0x001,       // after the login nothing the client sends is answered
    FAULT_SHORT_STATUS = 0x002,   // every status reply is 7 bytes
    FAULT_WRONG_COUNTER = 0x004,  // replies after the login carry another connection counter
    FAULT_KEY_BLOCK = 0x008,      // replies after the login carry a key block
    FAULT_EMPTY_BODY = 0x010,     // status and keep-alive replies after the login are empty
    FAULT_FLAG_040 = 0x020,       // server flag 0x040: enhanced encryption required
    FAULT_FLAG_100 = 0x040,       // server flags 0x080 | 0x100: the key is 128-bit
    FAULT_TAMPER = 0x080,         // the first reply after a login has a changed byte (once)
    FAULT_REPLAY = 0x100,         // the first reply after a login is written twice (once)
    FAULT_PLAIN = 0x200,          // the first reply after a login goes plain, flag 0x40 (once)
    FAULT_REFUSE_TEXTS = 0x400,   // every text (12) is answered with a refusal
    // Every conference request (60) gets hostile pushes (negative, oversized
    // and unheld counts, a cut line, an unknown kind) and a cut reply.
    FAULT_HOSTILE_CONFERENCES = 0x10000,
};

struct SServerOptions {
    WORD port = 7001;
    std::string data;
    DWORD faults = 0;
    DWORD keepAlive = 70000;      // the interval the status replies give
    DWORD relayFlags = 0;         // server flags 0x002..0x020: the codes it relays
    DWORD relayLife = 30000;      // ms from a relay token's issue until both legs must be in
    DWORD loginAge = 120;         // s a login's handshake time may lie from this server's clock
    std::string upgradeUrl;       // with it every status reply carries the upgrade notice
    DWORD upgradeSize = 0;
    std::string systemText;       // pushed from the server (UID 1) to every user at his login
    bool systemMarker = false;    // the system text carries the control marker (the client drops it)
    DWORD archiveQuota = 100;     // each user's archive, in units of 1,024,000 bytes
    DWORD archiveChunk = 65460;   // the archive's chunk size (this one fills a packet)
    DWORD archiveColdMs = 0;      // not 0: downloads are answered 61, the notice follows after this
    bool archiveColdFail = false; // the notice says the file cannot be read
    DWORD archiveIdleMs = 300000; // an open download unused this long ends
    bool archiveHostile = false;  // every archive reply breaks its format (counts, chunk sizes, lengths, cut bodies)
    DWORD firstUid = 50000;       // the first UID a registration hands out
    bool registrationClosed = false;   // registrations are answered 13
    // --fault cut-relay=N: the first relay pipe that carries N bytes (both
    // directions together) is closed right after them; 0 cuts nothing.
    unsigned long long relayCut = 0;
};

// The fault of a switch name, 0 when unknown.
DWORD FaultByName(const std::string& name);
const char* FaultNames();
