// The application's own registry values: its flags and the defaults that
// start-up writes.
#pragma once

#include <windows.h>

// Bits of the application flags.
enum : DWORD {
    APPFLAG_ACCOUNT = 0x01,          // an account is set up
    APPFLAG_PATCH_FOLDERS = 0x02,    // one-time data upgrades done
    APPFLAG_PATCH_NAMES = 0x04,
    APPFLAG_PATCH_PROXY = 0x08,
    APPFLAG_STARTED = 0x20,          // set at every start
    APPFLAG_ACCOUNT_SAVED = 0x40,    // the active account went into the account list once
};

// The flags value; a legacy "Init" value is folded into bit 0 (and deleted)
// when the flags value is missing or not a 4-byte number. 0 when the
// product key cannot be opened.
DWORD LoadFlags();
void SaveFlags(DWORD flags);

// Start-up defaults: on a first start for this Windows user the machine's
// first server entry becomes the active server (TRUE is returned then, so the
// caller also stores the default sounds); the "CryptFile" and main-window
// defaults are written when missing.
BOOL InitRegistryDefaults();

// The preference defaults of the last start-up steps, each written only when missing.
void WritePreferenceDefaults();
