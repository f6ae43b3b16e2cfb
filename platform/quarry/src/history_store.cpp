// The event history.
#include "quarry_history.h"

#include <stdlib.h>

#include <vector>

#include "history_common.h"
#include "history_pool.h"
#include "qfiles.h"
#include "qpaths.h"
#include "qstate.h"

namespace {

// Runs one UPDATE of an item by id in the user's files of the kind.
WORD UpdateItem(DWORD uid, WORD kind, DWORD id, const char* sql, DWORD value) {
    if (!StoredKind(kind)) return QR_BAD_KIND;
    CString folder = StoreFolder(FALSE, uid);
    if (folder.IsEmpty()) return QR_NOT_OPEN;
    HOPair pair(folder, kind, FALSE);
    if (pair.Error()) return pair.Error();
    HOFiles& files = pair.Files();
    if (!files.Exists()) return QR_NOT_FOUND;
    QStmt st(files.Index(), sql);
    st.Bind(1, id).Bind(2, value);
    if (WORD err = st.Run()) return err;
    return files.Index().Changes() ? QR_OK : QR_NOT_FOUND;
}

}  // namespace

WORD SDBHistory::Add(HistoryItem& item) { return AddItem(item, item.m_pData, item.m_pData ? item.m_dwDataSize : 0); }

WORD SDBHistory::UpdateRespondID(DWORD uid, WORD kind, DWORD id, DWORD stateId) {
    return Result(UpdateItem(uid, kind, id, "UPDATE items SET state=?2 WHERE id=?1;", stateId));
}

WORD SDBHistory::SetCheck(DWORD uid, WORD kind, DWORD id) {
    return Result(UpdateItem(uid, kind, id, "UPDATE items SET checked=?2 WHERE id=?1;", 1));
}

WORD SDBHistory::GetItemList(DWORD uid, WORD kind, CPtrList& items) { return ListItems(uid, kind, items, 0, FALSE); }

WORD SDBHistory::GetLastItems(DWORD uid, WORD kind, DWORD count, CPtrList& items, BOOL withData) {
    if (!count) return Result(QR_OK);
    return ListItems(uid, kind, items, count, withData);
}

WORD SDBHistory::GetItemByPosition(DWORD uid, WORD kind, DWORD position, HistoryItem* item) {
    if (!item) return Result(QR_BAD_ARGUMENT);
    return ItemAt(uid, kind, position, *item);
}

WORD SDBHistory::GetUncheckItems(const CDWordArray& uids, CPtrList& items) {
    // Incoming texts that were never shown; system senders' share one folder.
    CPtrList got;
    for (int i = 0; i < uids.GetSize(); ++i) {
        DWORD uid = uids.GetAt(i);
        CString folder = StoreFolder(FALSE, uid);
        if (folder.IsEmpty()) return Result(QR_NOT_OPEN);
        HOPair pair(folder, 12, FALSE);
        HOFiles& files = pair.Files();
        WORD err = pair.Error();
        if (!err && files.Exists()) {
            CString sql = CString("SELECT ") + kItemColumns +
                          " FROM items i WHERE i.checked=0 AND i.outgoing=0 AND i.uid=?1 ORDER BY i.time, i.id;";
            QStmt st(files.Index(), sql);
            st.Bind(1, uid);
            CPtrList found;
            while (st.Next()) found.AddTail(ItemFromRow(st, FALSE));
            err = st.Error();
            for (POSITION pos = found.GetHeadPosition(); pos && !err;) {
                HistoryItem* item = static_cast<HistoryItem*>(found.GetNext(pos));
                BYTE* data = NULL;
                DWORD size = 0;
                WORD e = ReadItemBlob(files, item->m_dwID, &data, &size);
                if (e == QR_OK) {
                    item->m_pData = data;
                    item->m_dwDataSize = size;
                } else if (e != QR_NO_DATA) {
                    err = e;
                }
            }
            while (!found.IsEmpty()) got.AddTail(found.RemoveHead());
        }
        if (err) {
            DeleteHistoryItems(got);
            return Result(err);
        }
    }
    while (!got.IsEmpty()) items.AddTail(got.RemoveHead());
    return Result(QR_OK);
}

WORD SDBHistory::Cleanup(DWORD before) {
    QAccount a = ActiveAccount();
    if (!a.uid) return Result(QR_NOT_OPEN);
    WORD result = QR_OK;
    for (const UserFolder& f : ListUserFolders(qpaths::HistoryRoot(a.folder))) {
        for (WORD kind : kStoredKinds) {
            HOPair pair(f.path, kind, FALSE);
            HOFiles& files = pair.Files();
            WORD err = pair.Error();
            BOOL empty = FALSE;
            if (!err && files.Exists()) {
                DeleteItemPackages(files, FALSE, "i.time<?1", before);
                std::vector<DWORD> ids;
                {
                    QStmt st(files.Index(), "SELECT id FROM items WHERE time<?1;");
                    st.Bind(1, before);
                    while (st.Next()) ids.push_back(st.ColDword(0));
                    err = st.Error();
                }
                if (!err && !ids.empty()) {
                    QStmt st(files.Index(), "DELETE FROM items WHERE time<?1;");
                    st.Bind(1, before);
                    err = st.Run();
                }
                if (!err && !ids.empty() && files.HasData()) {
                    QTxn txn(files.Data());
                    QStmt del(files.Data(), "DELETE FROM data WHERE id=?1;");
                    for (DWORD id : ids) {
                        del.Reset();
                        del.Bind(1, id);
                        del.Run();
                    }
                    txn.Commit();
                }
                if (!err) {
                    QStmt st(files.Index(), "SELECT count(*) FROM items;");
                    empty = st.Next() && st.ColInt(0) == 0;
                }
            }
            // An emptied kind leaves no files, so it drops out of the history tree.
            if (!err && empty) err = pair.Remove();
            if (err && !result) result = err;
        }
    }
    return Result(result);
}
