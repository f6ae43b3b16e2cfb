// After a crash: the logs that history and outbox pairs kept open are
// played into their files and removed, so that the folders hold only the
// files export and import expect.
#include <string.h>

#include "history_files.h"
#include "history_pool.h"
#include "qfiles.h"
#include "qpaths.h"

namespace {

BOOL HasLeftovers(const CString& file) {
    static const char* const suffixes[] = {"-wal", "-shm", "-journal"};
    for (const char* s : suffixes)
        if (qfiles::FileExists(file + s)) return TRUE;
    return FALSE;
}

void RecoverFolder(const CString& folder) {
    for (WORD kind : kStoredKinds) {
        CString index = HOFiles::IndexPath(folder, kind), data = HOFiles::DataPath(folder, kind);
        if (!HasLeftovers(index) && !HasLeftovers(data)) continue;
        HOPair pair(folder, kind, FALSE);
        HOFiles& files = pair.Files();
        if (pair.Error()) continue;
        if (!files.Exists()) {
            // The crash came while the pair was being made: nothing was in it.
            if (qfiles::FileExists(index)) pair.Remove();
            continue;
        }
        // Reading both files replays their logs; closing removes them.
        files.Index().Exec("SELECT count(*) FROM items;");
        if (files.HasData()) files.Data().Exec("SELECT count(*) FROM data;");
        files.Close();
    }
}

}  // namespace

void RecoverHistoryFiles(const CString& account) {
    for (const UserFolder& f : ListUserFolders(qpaths::HistoryRoot(account))) {
        RecoverFolder(f.path);
        CString outbox = qfiles::Join(f.path, "Outbox");
        if (qfiles::FolderExists(outbox)) RecoverFolder(outbox);
    }
}
