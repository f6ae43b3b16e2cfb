// Shared pieces of the history and outbox stores.
#include "history_common.h"

#include <stdlib.h>
#include <string.h>

#include "blob_codec.h"
#include "qfiles.h"
#include "qpaths.h"
#include "qstate.h"
#include "quarry_paths.h"
#include "quarry_sdb.h"

CString StoreFolder(BOOL outbox, DWORD uid) {
    QAccount a = ActiveAccount();
    if (!a.uid) return CString();
    return outbox ? qpaths::OutboxFolder(a.folder, uid) : qpaths::UserFolder(a.folder, uid);
}

BOOL FiltersByUid(DWORD uid) { return uid < 10000 && uid != 1; }

BOOL IsSealedKind(WORD kind) { return kind == quarry_blob::kKindDeal; }

WORD SealBlob(const BYTE* data, DWORD size, BYTE** out, DWORD* outSize) {
    return SDB::ProtectSecret(data, size, out, outSize);
}

WORD UnsealBlob(const BYTE* data, DWORD size, BYTE** out, DWORD* outSize) {
    return SDB::UnprotectSecret(data, size, out, outSize);
}

void FillItem(const QStmt& st, HistoryItem& item) {
    item.m_dwID = st.ColDword(IC_ID);
    item.m_dwUID = st.ColDword(IC_UID);
    item.m_wKind = WORD(st.ColDword(IC_KIND));
    item.m_strName = st.ColText(IC_NAME);
    item.m_strDescription = st.ColText(IC_DESCRIPTION);
    item.m_dwStateID = st.ColDword(IC_STATE);
    item.m_bChecked = BYTE(st.ColDword(IC_CHECKED));
    item.m_bOutgoing = BYTE(st.ColDword(IC_OUTGOING));
    item.m_dwTime = st.ColDword(IC_TIME);
    item.SetData(NULL, 0);
    item.m_dwDataSize = st.ColDword(IC_SIZE);
}

void FillOutboxFields(const QStmt& st, OutboxItem& item) {
    item.m_strNick = st.ColText(IC_NICK);
    item.m_nMode = int(st.ColInt(IC_MODE));
    item.m_wYear = WORD(st.ColDword(IC_YEAR));
    item.m_wMonth = WORD(st.ColDword(IC_MONTH));
    item.m_wWeekDay = WORD(st.ColDword(IC_WEEKDAY));
    item.m_wDay = WORD(st.ColDword(IC_DAY));
    item.m_wHour = WORD(st.ColDword(IC_HOUR));
    item.m_wMinute = WORD(st.ColDword(IC_MINUTE));
    item.m_bOnlyOnline = BYTE(st.ColDword(IC_ONLY_ONLINE));
    item.m_bSendMinimized = BYTE(st.ColDword(IC_MINIMIZED));
}

HistoryItem* ItemFromRow(const QStmt& st, BOOL outbox) {
    if (outbox) {
        OutboxItem* item = new OutboxItem;
        FillItem(st, *item);
        FillOutboxFields(st, *item);
        return item;
    }
    HistoryItem* item = new HistoryItem;
    FillItem(st, *item);
    return item;
}

WORD ReadItemBlob(HOFiles& files, DWORD id, BYTE** data, DWORD* size) {
    *data = NULL;
    *size = 0;
    DWORD stored = 0;
    BOOL sealed = FALSE;
    {
        QStmt st(files.Index(), "SELECT size, sealed FROM items WHERE id=?1;");
        st.Bind(1, id);
        if (!st.Next()) return st.Error() ? st.Error() : QR_NOT_FOUND;
        stored = st.ColDword(0);
        sealed = st.ColDword(1) != 0;
    }
    if (!stored || !files.HasData()) return QR_NO_DATA;
    BYTE* bytes = NULL;
    DWORD n = 0;
    {
        QStmt st(files.Data(), "SELECT bytes FROM data WHERE id=?1;");
        st.Bind(1, id);
        if (!st.Next()) return st.Error() ? st.Error() : QR_NO_DATA;
        bytes = st.ColBlobCopy(0, &n);
    }
    if (!bytes) return QR_NO_DATA;
    if (!sealed) {
        *data = bytes;
        *size = n;
        return QR_OK;
    }
    WORD err = UnsealBlob(bytes, n, data, size);
    free(bytes);
    return err;
}

static WORD LoadBlobsInTransaction(HOFiles& files, CPtrList& items, const std::vector<BOOL>& sealed);

WORD LoadItemBlobs(HOFiles& files, CPtrList& items, const std::vector<BOOL>& sealed) {
    if (!files.HasData()) return QR_OK;
    // One read transaction for the whole batch: each one takes locks,
    // which cost a round trip to the system.
    if (WORD err = files.Data().Exec("BEGIN;")) return err;
    WORD err = LoadBlobsInTransaction(files, items, sealed);
    files.Data().Exec("COMMIT;");
    return err;
}

WORD LoadBlobsInTransaction(HOFiles& files, CPtrList& items, const std::vector<BOOL>& sealed) {
    QStmt st(files.Data(), "SELECT bytes FROM data WHERE id=?1;");
    size_t i = 0;
    for (POSITION pos = items.GetHeadPosition(); pos; ++i) {
        HistoryItem* item = static_cast<HistoryItem*>(items.GetNext(pos));
        if (!item->m_dwDataSize) continue;
        st.Reset();
        st.Bind(1, item->m_dwID);
        if (!st.Next()) {
            if (st.Error()) return st.Error();
            continue;
        }
        DWORD n = 0;
        BYTE* bytes = st.ColBlobCopy(0, &n);
        if (!bytes) continue;
        if (i < sealed.size() && sealed[i]) {
            BYTE* plain = NULL;
            DWORD plainSize = 0;
            WORD err = UnsealBlob(bytes, n, &plain, &plainSize);
            free(bytes);
            if (err) return err;
            bytes = plain;
            n = plainSize;
        }
        free(item->m_pData);
        item->m_pData = bytes;
        item->m_dwDataSize = n;
    }
    return QR_OK;
}

void ItemPackagePaths(HOFiles& files, BOOL outbox, const char* where, DWORD whereValue,
                      std::vector<CString>& paths) {
    if (!files.HasData()) return;
    CString sql = "SELECT i.id, i.uid, i.outgoing FROM items i WHERE i.kind=33";
    if (where) {
        sql += " AND ";
        sql += where;
    }
    struct Target {
        DWORD id, uid;
        BOOL incoming;
    };
    std::vector<Target> targets;
    {
        QStmt st(files.Index(), sql);
        if (where) st.Bind(1, whereValue);
        while (st.Next()) targets.push_back({st.ColDword(0), st.ColDword(1), st.ColDword(2) == 0});
    }
    for (const Target& t : targets) {
        BYTE* blob = NULL;
        DWORD size = 0;
        if (ReadItemBlob(files, t.id, &blob, &size)) continue;
        quarry_blob::ItemBlob item;
        if (quarry_blob::DecodeItem(quarry_blob::kKindFile, blob, size, item)) {
            // The outbox keeps the sender's package, the history the tree
            // of either side.
            paths.push_back(outbox ? GetFtpFileName(item.transferId, 1, FALSE, t.uid)
                                   : GetFtpFileName(item.transferId, 2, t.incoming, t.uid));
        }
        free(blob);
    }
}

void DeleteItemPackages(HOFiles& files, BOOL outbox, const char* where, DWORD whereValue) {
    std::vector<CString> paths;
    ItemPackagePaths(files, outbox, where, whereValue, paths);
    for (const CString& path : paths) qfiles::RemoveFile(path);
}
