// What transactions take from the running program: the connection
// settings, the own user and version, the server's address and key, the
// own personal key, the contact-list model, the server session and the
// connect methods allowed. The program's application object (and the
// session the program registered) gives them; a test sets its own.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <afxstr.h>

class SConnectionSettings;
class SContactList;
class SServerSession;

struct STransactionEnv {
    SConnectionSettings* settings = NULL;   // not owned
    DWORD ownUid = 0;                       // SDB::GetActiveUser
    DWORD ownVersion = 0;                   // PackVerInfo
    DWORD hServerKey = 0;                   // the server's public key; stays the program's
    DWORD hPersonalKey = 0;                 // the own personal key; stays the program's
    CString serverAddress;                  // the contact list's entry for the server
    WORD serverPort = 0;
    SContactList* contacts = NULL;          // peers' network data, keys and connect states; not owned
    SServerSession* session = NULL;         // queues call-back and relay requests; not owned
    DWORD peerMethods = 15;                 // m_PeerMethods: connect methods 1, 2, 4, 8 allowed
    // A transaction's own connection to the server: the hello and the key
    // exchange end within this however silent the server is.
    DWORD serverTimeout = 70000;
};

// A copy of the current values: the test's when one was set, else the
// application object's (empty when there is none).
STransactionEnv GetTransactionEnv();
// NULL goes back to the application object. The caller keeps env alive
// while transactions run.
void SetTransactionEnv(const STransactionEnv* env);
