// What the history and the outbox do alike: adding, listing, data, deletion.
#include "quarry_history.h"

#include <stdlib.h>
#include <string.h>

#include <optional>
#include <vector>

#include "history_common.h"
#include "history_pool.h"
#include "qfiles.h"
#include "qstate.h"

namespace {

const DWORD kLastId = 0xFFFFFFFEu;

// The files of one kind in the store folder of uid, opened without creating them.
WORD OpenKind(BOOL outbox, DWORD uid, WORD kind, std::optional<HOPair>& pair) {
    if (!SDBHOBase::IsKindKept(kind)) return QR_BAD_KIND;
    CString folder = StoreFolder(outbox, uid);
    if (folder.IsEmpty()) return QR_NOT_OPEN;
    pair.emplace(folder, kind, FALSE);
    return pair->Error();
}

}  // namespace

BOOL SDBHOBase::IsKindKept(WORD kind) { return StoredKind(kind) != 0; }

WORD SDBHOBase::GetFileName(CString& name, WORD kind, int part) const {
    const char* index = NULL;
    const char* data = NULL;
    name.Empty();
    if (!KindFileNames(kind, &index, &data) || (part != 0 && part != 1)) return QR_BAD_KIND;
    name = m_bOutbox ? CString("Outbox\\") : CString();
    name += part ? data : index;
    return QR_OK;
}

WORD SDBHOBase::AddItem(HistoryItem& item, const BYTE* data_ptr, DWORD size) {
    if (!item.m_dwUID) return Result(QR_BAD_ARGUMENT);
    if (!IsKindKept(item.m_wKind)) return Result(QR_BAD_KIND);
    if ((size && !data_ptr) || item.m_strName.GetLength() > 65535 || item.m_strDescription.GetLength() > (1 << 20))
        return Result(QR_BAD_ARGUMENT);
    if (size > (64u << 20)) return Result(QR_TOO_LARGE);
    CString folder = StoreFolder(m_bOutbox, item.m_dwUID);
    if (folder.IsEmpty()) return Result(QR_NOT_OPEN);

    BYTE* sealed = NULL;
    DWORD sealedSize = 0;
    BOOL seal = size && IsSealedKind(item.m_wKind);
    if (seal) {
        if (WORD err = SealBlob(data_ptr, size, &sealed, &sealedSize)) return Result(err);
    }
    const OutboxItem* out = m_bOutbox ? static_cast<const OutboxItem*>(&item) : NULL;

    HOPair pair(folder, item.m_wKind, TRUE);
    WORD err = pair.Error();
    if (!err) {
        HOFiles& files = pair.Files();
        // The item's index row holds the write lock of the pair while its
        // blob is committed: ids stay unique across threads and processes,
        // and the blob is on disk before any reader can see the item.
        QTxn txn(files.Index());
        err = txn.Error();
        sqlite3_int64 id = 0;
        if (!err) {
            QStmt st(files.Index(),
                     "INSERT INTO items(uid, kind, name, description, state, checked, outgoing, time, size, sealed,"
                     " nick, mode, year, month, weekday, day, hour, minute, only_online, minimized)"
                     " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20);");
            st.Bind(1, item.m_dwUID).Bind(2, DWORD(item.m_wKind)).BindText(3, item.m_strName);
            st.BindText(4, item.m_strDescription).Bind(5, item.m_dwStateID).Bind(6, DWORD(item.m_bChecked ? 1 : 0));
            st.Bind(7, DWORD(item.m_bOutgoing ? 1 : 0)).Bind(8, item.m_dwTime).Bind(9, size).Bind(10, DWORD(seal));
            if (out) {
                st.BindText(11, out->m_strNick).BindInt(12, out->m_nMode).Bind(13, DWORD(out->m_wYear));
                st.Bind(14, DWORD(out->m_wMonth)).Bind(15, DWORD(out->m_wWeekDay)).Bind(16, DWORD(out->m_wDay));
                st.Bind(17, DWORD(out->m_wHour)).Bind(18, DWORD(out->m_wMinute));
                st.Bind(19, DWORD(out->m_bOnlyOnline ? 1 : 0)).Bind(20, DWORD(out->m_bSendMinimized ? 1 : 0));
            } else {
                st.BindNull(11).BindInt(12, 0).BindInt(13, 0).BindInt(14, 0).BindInt(15, 0).BindInt(16, 0);
                st.BindInt(17, 0).BindInt(18, 0).BindInt(19, 0).BindInt(20, 0);
            }
            err = st.Run();
            id = files.Index().LastInsertId();
        }
        // Ids are DWORDs and 0xFFFFFFFF means "not stored": none beyond.
        if (!err && (id <= 0 || id > kLastId)) err = QR_DISK_FULL;
        if (!err && size) {
            QTxn data(files.Data());
            err = data.Error();
            if (!err) {
                // A blob a crash left without its item carries the same id: replaced.
                QStmt st(files.Data(), "INSERT OR REPLACE INTO data(id, bytes) VALUES(?1, ?2);");
                st.BindInt(1, id).BindBlob(2, seal ? sealed : data_ptr, seal ? sealedSize : size);
                err = st.Run();
            }
            if (!err) err = data.Commit();
        }
        if (!err) err = txn.Commit();
        if (!err) item.m_dwID = DWORD(id);
    }
    if (sealed) {
        SecureZeroMemory(sealed, sealedSize);
        free(sealed);
    }
    return Result(err);
}

WORD SDBHOBase::ListItems(DWORD uid, WORD kind, CPtrList& items, DWORD lastCount, BOOL withData) {
    std::optional<HOPair> pair;
    if (WORD err = OpenKind(m_bOutbox, uid, kind, pair)) return Result(err);
    HOFiles& files = pair->Files();
    if (!files.Exists()) return Result(QR_OK);
    CString sql = CString("SELECT ") + kItemColumns + " FROM items i";
    if (FiltersByUid(uid)) sql += " WHERE i.uid=?1";
    sql += lastCount ? " ORDER BY i.id DESC LIMIT ?2;" : " ORDER BY i.id;";
    QStmt st(files.Index(), sql);
    if (FiltersByUid(uid)) st.Bind(1, uid);
    if (lastCount) st.Bind(2, lastCount);
    CPtrList got;
    std::vector<BOOL> sealed;
    while (st.Next()) {
        HistoryItem* item = ItemFromRow(st, m_bOutbox);
        if (lastCount) {
            got.AddHead(item);
            sealed.insert(sealed.begin(), st.ColDword(IC_SEALED) != 0);
        } else {
            got.AddTail(item);
            sealed.push_back(st.ColDword(IC_SEALED) != 0);
        }
    }
    WORD err = st.Error();
    if (!err && withData) err = LoadItemBlobs(files, got, sealed);
    if (err) {
        DeleteHistoryItems(got);
        return Result(err);
    }
    while (!got.IsEmpty()) items.AddTail(got.RemoveHead());
    return Result(QR_OK);
}

WORD SDBHOBase::ItemAt(DWORD uid, WORD kind, DWORD position, HistoryItem& item) {
    std::optional<HOPair> pair;
    if (WORD err = OpenKind(m_bOutbox, uid, kind, pair)) return Result(err);
    HOFiles& files = pair->Files();
    if (!files.Exists()) return Result(QR_NOT_FOUND);
    CString sql = CString("SELECT ") + kItemColumns + " FROM items i";
    if (FiltersByUid(uid)) sql += " WHERE i.uid=?2";
    sql += " ORDER BY i.id LIMIT 1 OFFSET ?1;";
    QStmt st(files.Index(), sql);
    st.Bind(1, position);
    if (FiltersByUid(uid)) st.Bind(2, uid);
    if (!st.Next()) return Result(st.Error() ? st.Error() : QR_NOT_FOUND);
    FillItem(st, item);
    if (m_bOutbox) FillOutboxFields(st, static_cast<OutboxItem&>(item));
    return Result(QR_OK);
}

WORD SDBHOBase::GetItemData(DWORD uid, WORD kind, DWORD id, BYTE** data, DWORD* size) {
    if (!data || !size) return Result(QR_BAD_ARGUMENT);
    *data = NULL;
    *size = 0;
    std::optional<HOPair> pair;
    if (WORD err = OpenKind(m_bOutbox, uid, kind, pair)) return Result(err);
    HOFiles& files = pair->Files();
    if (!files.Exists()) return Result(QR_NOT_FOUND);
    return Result(ReadItemBlob(files, id, data, size));
}

WORD SDBHOBase::DeleteItem(DWORD uid, WORD kind, DWORD id, BOOL withFiles) {
    std::optional<HOPair> pair;
    if (WORD err = OpenKind(m_bOutbox, uid, kind, pair)) return Result(err);
    HOFiles& files = pair->Files();
    if (!files.Exists()) return Result(QR_NOT_FOUND);
    if (withFiles) DeleteItemPackages(files, m_bOutbox, "i.id=?1", id);
    {
        QStmt st(files.Index(), "DELETE FROM items WHERE id=?1;");
        st.Bind(1, id);
        if (WORD err = st.Run()) return Result(err);
        if (files.Index().Changes() == 0) return Result(QR_NOT_FOUND);
    }
    // The blob goes after its item; a crash between leaves only a blob that
    // the upkeep removes.
    if (files.HasData()) {
        QStmt st(files.Data(), "DELETE FROM data WHERE id=?1;");
        st.Bind(1, id);
        st.Run();
    }
    return Result(QR_OK);
}

WORD SDBHOBase::DeleteClass(DWORD uid, WORD kind) {
    std::optional<HOPair> pair;
    if (WORD err = OpenKind(m_bOutbox, uid, kind, pair)) return Result(err);
    HOFiles& files = pair->Files();
    if (!files.Exists()) return Result(pair->Remove());
    if (FiltersByUid(uid)) {
        // One system sender's items go; the others' stay in the shared files.
        DeleteItemPackages(files, m_bOutbox, "i.uid=?1", uid);
        std::vector<DWORD> ids;
        {
            QStmt st(files.Index(), "SELECT id FROM items WHERE uid=?1;");
            st.Bind(1, uid);
            while (st.Next()) ids.push_back(st.ColDword(0));
            if (st.Error()) return Result(st.Error());
        }
        QStmt st(files.Index(), "DELETE FROM items WHERE uid=?1;");
        st.Bind(1, uid);
        if (WORD err = st.Run()) return Result(err);
        if (files.HasData()) {
            QTxn txn(files.Data());
            QStmt del(files.Data(), "DELETE FROM data WHERE id=?1;");
            for (DWORD id : ids) {
                del.Reset();
                del.Bind(1, id);
                del.Run();
            }
            txn.Commit();
        }
        return Result(QR_OK);
    }
    DeleteItemPackages(files, m_bOutbox, NULL, 0);
    return Result(pair->Remove());
}

WORD SDBHOBase::DeleteUser(DWORD uid) {
    WORD result = QR_OK;
    for (WORD kind : kStoredKinds) {
        WORD err = DeleteClass(uid, kind);
        if (err && !result) result = err;
    }
    if (result) return Result(result);
    // An emptied folder goes too; one that still holds other files stays.
    CString folder = StoreFolder(m_bOutbox, uid);
    if (!FiltersByUid(uid)) RemoveDirectoryA(folder);
    return Result(QR_OK);
}

void DeleteHistoryItems(CPtrList& items) {
    while (!items.IsEmpty()) delete static_cast<HistoryItem*>(items.RemoveHead());
}
