// One-time upgrades of stored data. Each returns a DWORD whose bit 0 is set
// on success; a step with nothing to change succeeds.
#pragma once

#include <afx.h>

class CPatch {
public:
    // Account folders named by the uid alone move to "%u %s" (uid, server).
    static DWORD NtMoveFolderTree();
    // Account list entries named "uid/server" are renamed "server/uid".
    static DWORD ChangeAccountNameStyle();
    // A proxy password kept with the old keyed transform is re-protected
    // with DPAPI.
    static DWORD ChangeProxyPasswordEcryption();
    // Received files have had one layout only: nothing to rename yet, and
    // the step reports success.
    static DWORD ChangeRecFilesFolderNames();
};
