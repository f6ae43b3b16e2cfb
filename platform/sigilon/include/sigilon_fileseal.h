// Sealed files on disk: a file enciphered for a contact's public key (the
// encrypted e-mail attachments) and opened with the own personal key. The
// format is sigilon_filebox.h's.
#pragma once

#include <winsock2.h>
#include <windows.h>

// Results, numbered as the local database's, whose texts the attachment
// path shows (the program's start-up checks that they match).
enum SFileSealResult : WORD {
    SEAL_OK = 0,
    SEAL_IO = 3,             // a file could not be read or written
    SEAL_DAMAGED = 4,        // not a sealed file, changed, cut, or for another key
    SEAL_BAD_ARGUMENT = 10,  // a missing name
    SEAL_KEY = 17,           // no usable key
    SEAL_NO_FILE = 53,       // the source does not exist
};

class SFileSeal {
public:
    // Seals source for the peer's public key blob into target (made or
    // replaced). Fits Quarry's file-cipher hook. Nothing is left at target
    // when it fails.
    static WORD Seal(DWORD fromUid, DWORD toUid, const BYTE* peerKey, DWORD peerKeyLength, LPCSTR source,
                     LPCSTR target);
    // Opens source with the private key behind hKey into target. target
    // appears only when every byte checked out; the sender's and the
    // recipient's UID as the file names them (not proven) on success.
    static WORD Open(DWORD hKey, LPCSTR source, LPCSTR target, DWORD* fromUid = NULL, DWORD* toUid = NULL);
};
