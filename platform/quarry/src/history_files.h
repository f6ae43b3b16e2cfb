// The file pair of one user and kind: the index file holds the items, the
// data file their blobs. A blob is committed before the item that names it,
// so every item a reader sees has its data; a crash between the two leaves
// at most a blob no item names, which the next writer of that id replaces.
#pragma once

#include <afx.h>
#include <vector>

#include "qdb.h"

// The kind whose files hold a kind's items (7 goes with 12); 0 for kinds not kept.
WORD StoredKind(WORD kind);
BOOL KindFileNames(WORD kind, const char** index, const char** data);
extern const WORD kStoredKinds[7];

class HOFiles {
public:
    HOFiles() : m_exists(FALSE), m_hasData(FALSE) {}

    // create FALSE: missing files are no error (Exists() stays FALSE and the
    // store reads as empty); create TRUE: folder, files and tables are made.
    WORD Open(const CString& folder, WORD kind, BOOL create);
    void Close();
    BOOL IsOpen() const { return m_index.IsOpen(); }
    BOOL Exists() const { return m_exists; }
    BOOL HasData() const { return m_hasData; }
    QDb& Index() { return m_index; }
    QDb& Data() { return m_data; }

    static CString IndexPath(const CString& folder, WORD kind);
    static CString DataPath(const CString& folder, WORD kind);
    // Deletes both files with what a crash may have left beside them; the
    // pair must be closed. QR_DELETE when one stays.
    static WORD RemoveClosed(const CString& folder, WORD kind);
    static BOOL AnyExists(const CString& folder, WORD kind);

private:
    WORD MakeIndexTables();
    WORD MakeDataTable();
    QDb m_index;
    QDb m_data;
    BOOL m_exists;
    BOOL m_hasData;
};

// Item columns as the list queries read them, prefixed "i.".
extern const char kItemColumns[];
enum ItemColumn {
    IC_ID, IC_UID, IC_KIND, IC_NAME, IC_DESCRIPTION, IC_STATE, IC_CHECKED, IC_OUTGOING, IC_TIME, IC_SIZE,
    IC_SEALED, IC_NICK, IC_MODE, IC_YEAR, IC_MONTH, IC_WEEKDAY, IC_DAY, IC_HOUR, IC_MINUTE, IC_ONLY_ONLINE,
    IC_MINIMIZED, IC_COUNT
};

// The user folders below a history root: (path, uid) of every folder
// named by a number.
struct UserFolder {
    CString path;
    DWORD uid;
};
std::vector<UserFolder> ListUserFolders(const CString& historyRoot);
