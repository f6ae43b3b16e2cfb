// What transactions take from the running program: a copy of the connection
// settings, the own user and version, the server's address and key, the
// own personal key, the peer directory (the contact list), the server
// session and the connect methods allowed. The program's wiring is the
// source of them; a test sets fixed values of its own.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <afxstr.h>

#include "settings/connection_settings.h"

class IPeerDirectory;
class SServerSession;

struct STransactionEnv {
    SConnectionSettings settings;           // a copy: the live settings may change meanwhile
    DWORD ownUid = 0;                       // SDB::GetActiveUser
    DWORD ownVersion = 0;                   // PackVerInfo
    DWORD hServerKey = 0;                   // the server's public key; stays the program's
    DWORD hPersonalKey = 0;                 // the own personal key; stays the program's
    CString serverAddress;                  // the directory's entry for the server
    WORD serverPort = 0;
    IPeerDirectory* contacts = NULL;        // peers' network data, keys and connect states; not owned
    SServerSession* session = NULL;         // queues call-back and relay requests; not owned
    DWORD peerMethods = 15;                 // m_PeerMethods: connect methods 1, 2, 4, 8 allowed
    // A transaction's own connection to the server: the hello and the key
    // exchange end within this however silent the server is.
    DWORD serverTimeout = 70000;
    // The server's answer to the leg of a relayed stream this side accepts.
    DWORD relayLegTimeout = 10000;
    // The connection race's while before each of the call-back and the relay.
    DWORD raceQueuedWait = 3000;
};

// Gives the current values each time a piece of work starts (any thread).
class ITransactionEnvSource {
public:
    virtual STransactionEnv CurrentEnv() const = 0;

protected:
    ~ITransactionEnvSource() {}
};

// The test's values when set, else the source's; with neither, empty values
// and the registered server session.
STransactionEnv GetTransactionEnv();
// Fixed values for a test (NULL: back to the source). The caller keeps env
// alive while transactions run.
void SetTransactionEnv(const STransactionEnv* env);
// The program's source (NULL: none). Set before transactions run, cleared
// after they ended.
void SetTransactionEnvSource(const ITransactionEnvSource* source);
