// Upkeep of the stores: what no item names any more goes, files shrink.
#include <set>
#include <string.h>

#include "blob_codec.h"
#include "history_common.h"
#include "history_pool.h"
#include "qfiles.h"
#include "qpaths.h"
#include "qstate.h"
#include "quarry_history.h"
#include "quarry_paths.h"

namespace {

// Names (upper case) of the packages that the transfer items of one pair name.
void CollectPackages(HOFiles& files, BOOL outbox, std::set<CString>& names) {
    std::vector<CString> paths;
    ItemPackagePaths(files, outbox, NULL, 0, paths);
    for (CString name : paths) {
        name = name.Mid(name.ReverseFind('\\') + 1);
        name.MakeUpper();
        names.insert(name);
    }
}

WORD TidyPair(const CString& folder, WORD kind, BOOL outbox, std::set<CString>& packages) {
    HOPair pair(folder, kind, FALSE);
    if (pair.Error()) return pair.Error();
    HOFiles& files = pair.Files();
    if (!files.Exists()) return HOFiles::AnyExists(folder, kind) ? pair.Remove() : QR_OK;
    BOOL empty = FALSE;
    {
        // The index's write lock keeps any writer from adding a blob while
        // the blobs without an item are sought.
        QTxn lock(files.Index());
        if (lock.Error()) return lock.Error();
        std::set<DWORD> ids;
        {
            QStmt st(files.Index(), "SELECT id FROM items;");
            while (st.Next()) ids.insert(st.ColDword(0));
            if (st.Error()) return st.Error();
        }
        empty = ids.empty();
        if (files.HasData() && !empty) {
            std::vector<DWORD> orphans;
            {
                QStmt st(files.Data(), "SELECT id FROM data;");
                while (st.Next())
                    if (!ids.count(st.ColDword(0))) orphans.push_back(st.ColDword(0));
            }
            if (!orphans.empty()) {
                QTxn txn(files.Data());
                QStmt del(files.Data(), "DELETE FROM data WHERE id=?1;");
                for (DWORD id : orphans) {
                    del.Reset();
                    del.Bind(1, id);
                    del.Run();
                }
                if (WORD err = txn.Commit()) return err;
            }
        }
    }
    if (empty) return pair.Remove();
    CollectPackages(files, outbox, packages);
    files.Index().Exec("VACUUM;");
    if (files.HasData()) files.Data().Exec("VACUUM;");
    return QR_OK;
}

}  // namespace

WORD SDBFixer::DeleteOldData() {
    QAccount a = ActiveAccount();
    if (!a.uid) return QR_NOT_OPEN;
    WORD result = QR_OK;
    std::set<CString> packages;
    for (const UserFolder& f : ListUserFolders(qpaths::HistoryRoot(a.folder))) {
        CString outbox = qfiles::Join(f.path, "Outbox");
        for (WORD kind : kStoredKinds) {
            WORD err = TidyPair(f.path, kind, FALSE, packages);
            if (err && !result) result = err;
            if (qfiles::FolderExists(outbox)) {
                err = TidyPair(outbox, kind, TRUE, packages);
                if (err && !result) result = err;
            }
        }
        if (qfiles::FolderExists(outbox)) RemoveDirectoryA(outbox);  // only when emptied
    }
    if (result) return result;

    // Kept packages (outbox, history) that no item names any more.
    CString folder = qpaths::PackageFolder(a.folder);
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(qfiles::Join(folder, "*.vtp"), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
            CString name = fd.cFileName;
            CString upper = name;
            upper.MakeUpper();
            // "<uid>_<id>_<type>_<side>.vtp": types 1 and 2 are kept ones.
            int typePos = upper.GetLength() - 7;
            if (typePos < 0 || (upper[typePos] != '1' && upper[typePos] != '2')) continue;
            if (packages.count(upper) == 0) qfiles::RemoveFile(qfiles::Join(folder, name));
        } while (FindNextFileA(h, &fd));
        FindClose(h);
    }

    // Rows of users the account no longer keeps.
    AccountSession s;
    if (s.Error()) return s.Error();
    static const char* const sql[] = {
        "DELETE FROM keys WHERE uid NOT IN (SELECT uid FROM users);",
        "DELETE FROM user_sounds WHERE uid NOT IN (SELECT uid FROM users);",
        "DELETE FROM comments WHERE uid NOT IN (SELECT uid FROM users) AND uid NOT IN (SELECT uid FROM self);",
    };
    for (const char* q : sql)
        if (WORD err = s.Db().Exec(q)) return err;
    return s.Db().Exec("VACUUM;");
}
