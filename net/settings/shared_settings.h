// The account's connection settings as the program shares them between
// threads. The user-interface thread loads and changes the live settings
// (the application's m_ConnSettings) through this object; the server
// session and the transaction workers dial with a copy taken under the
// lock, never with the live settings, which may be half-loaded or under
// change. The reload flag (the application's m_bReloadSettings) is read and
// cleared under the same lock: the account page sets it, the session's
// next connect reloads the settings from the registry.
//
// The lock is a leaf: nothing else is taken while it is held, so any thread
// may ask for a copy whatever locks it holds.
#pragma once

#include <afxmt.h>

#include "settings/connection_settings.h"

class SSharedSettings {
public:
    // Neither is owned; both outlive this object.
    SSharedSettings(SConnectionSettings* live, BOOL* reloadFlag);
    ~SSharedSettings();
    SSharedSettings(const SSharedSettings&) = delete;
    SSharedSettings& operator=(const SSharedSettings&) = delete;

    // A consistent copy for one connection.
    SConnectionSettings Snapshot() const;
    // The live settings from the registry (SConnectionSettings::Load).
    DWORD Load();
    void Assign(const SConnectionSettings& settings);
    // The settings changed in the registry: the next connect reloads them.
    void RequestReload();
    BOOL IsReloadRequested() const;
    // At a connect: loads the settings when a reload was asked for and clears
    // the flag; TRUE when it loaded.
    BOOL ReloadIfRequested();

private:
    SConnectionSettings* m_pLive;
    BOOL* m_pReload;
    mutable CCriticalSection m_Lock;
};
