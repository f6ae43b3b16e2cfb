/*
 * Guards one settings object and its reload flag with a single lock that each operation holds from
 * start to end.
 */
#include "settings/shared_settings.h"

SSharedSettings::SSharedSettings(SConnectionSettings* live, BOOL* reloadFlag) : m_pLive(live), m_pReload(reloadFlag) {}

SSharedSettings::~SSharedSettings() {}

SConnectionSettings SSharedSettings::Snapshot() const {
    CSingleLock l(&m_Lock, TRUE);
    // The returned copy is complete before the lock's destructor runs, so no caller sees a
    // half-changed record.
    return *m_pLive;
}

DWORD SSharedSettings::Load() {
    CSingleLock l(&m_Lock, TRUE);
    return m_pLive->Load();
}

void SSharedSettings::Assign(const SConnectionSettings& settings) {
    CSingleLock l(&m_Lock, TRUE);
    *m_pLive = settings;
}

void SSharedSettings::RequestReload() {
    CSingleLock l(&m_Lock, TRUE);
    if (m_pReload) *m_pReload = TRUE;
}

BOOL SSharedSettings::IsReloadRequested() const {
    CSingleLock l(&m_Lock, TRUE);
    return m_pReload && *m_pReload;
}

BOOL SSharedSettings::ReloadIfRequested() {
    CSingleLock l(&m_Lock, TRUE);
    if (!m_pReload || !*m_pReload) return FALSE;
    // Loading and clearing share one hold of the lock: a request made meanwhile waits, sets the
    // flag afterwards and is not lost.
    m_pLive->Load();
    *m_pReload = FALSE;
    return TRUE;
}
