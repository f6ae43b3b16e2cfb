// Each contact's own event sounds.
#include "quarry_stores.h"

#include "qstate.h"
#include "store_common.h"

WORD SDBUserSoundSettings::GetUserSoundSettings(DWORD uid, SUserSoundEventList& list) {
    AccountSession s;
    if (s.Error()) return Result(s.Error());
    return Result(ReadSoundRows(s.Db(), uid, list));
}

WORD SDBUserSoundSettings::AddUserSoundSettings(DWORD uid, const SUserSoundEventList& list) {
    return UpdateUserSoundSettings(uid, list);
}

WORD SDBUserSoundSettings::UpdateUserSoundSettings(DWORD uid, const SUserSoundEventList& list) {
    if (!uid) return Result(QR_BAD_ARGUMENT);
    AccountSession s;
    if (s.Error()) return Result(s.Error());
    QTxn txn(s.Db());
    if (txn.Error()) return Result(txn.Error());
    if (WORD err = WriteSoundRows(s.Db(), uid, list)) return Result(err);
    return Result(txn.Commit());
}
