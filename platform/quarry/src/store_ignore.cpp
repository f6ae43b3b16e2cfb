// Ignore list and the server's filter flags, which land in it.
#include "quarry_stores.h"

#include "qstate.h"
#include "store_common.h"

namespace {

BOOL ItemFits(const SIgnoreListItem& item) {
    return TextFits(item.m_strNick) && TextFits(item.m_strFirst) && TextFits(item.m_strLast) &&
           TextFits(item.m_strEMail);
}

// Insert or update one entry; a new entry goes to the end of the list.
WORD PutEntry(QDb& db, const SIgnoreListItem& item) {
    QStmt st(db,
             "INSERT INTO ignore_list(uid, seq, nick, first, last, email)"
             " VALUES(?1, (SELECT coalesce(max(seq), 0) + 1 FROM ignore_list), ?2, ?3, ?4, ?5)"
             " ON CONFLICT(uid) DO UPDATE SET nick=excluded.nick, first=excluded.first, last=excluded.last,"
             " email=excluded.email;");
    st.Bind(1, item.m_dwUID).BindText(2, item.m_strNick).BindText(3, item.m_strFirst).BindText(4, item.m_strLast);
    st.BindText(5, item.m_strEMail);
    return st.Run();
}

}  // namespace

WORD SDBIgnoreList::IsBlocked(DWORD uid, BYTE& blocked) {
    blocked = 0;
    AccountSession s;
    if (s.Error()) return Result(s.Error());
    QStmt st(s.Db(), "SELECT 1 FROM ignore_list WHERE uid=?1;");
    st.Bind(1, uid);
    if (st.Next()) blocked = 1;
    return Result(st.Error());
}

WORD SDBIgnoreList::Add(const SIgnoreListItem& item) {
    if (!ItemFits(item)) return Result(QR_TOO_LARGE);
    AccountSession s;
    if (s.Error()) return Result(s.Error());
    return Result(PutEntry(s.Db(), item));
}

WORD SDBIgnoreList::Delete(DWORD uid) {
    AccountSession s;
    if (s.Error()) return Result(s.Error());
    QStmt st(s.Db(), "DELETE FROM ignore_list WHERE uid=?1;");
    st.Bind(1, uid);
    return Result(st.Run());
}

WORD SDBIgnoreList::Update(CIgnoreItemList& items) {
    for (POSITION pos = items.GetHeadPosition(); pos;)
        if (!ItemFits(items.GetNext(pos))) return Result(QR_TOO_LARGE);
    AccountSession s;
    if (s.Error()) return Result(s.Error());
    QTxn txn(s.Db());
    if (txn.Error()) return Result(txn.Error());
    if (WORD err = s.Db().Exec("DELETE FROM ignore_list;")) return Result(err);
    for (POSITION pos = items.GetHeadPosition(); pos;)
        if (WORD err = PutEntry(s.Db(), items.GetNext(pos))) return Result(err);
    return Result(txn.Commit());
}

WORD SDBIgnoreList::GetList(CIgnoreItemList& items) {
    items.RemoveAll();
    AccountSession s;
    if (s.Error()) return Result(s.Error());
    QStmt st(s.Db(), "SELECT uid, nick, first, last, email FROM ignore_list ORDER BY seq;");
    while (st.Next()) {
        SIgnoreListItem item(st.ColDword(0));
        item.m_strNick = st.ColText(1);
        item.m_strFirst = st.ColText(2);
        item.m_strLast = st.ColText(3);
        item.m_strEMail = st.ColText(4);
        items.AddTail(item);
    }
    return Result(st.Error());
}

WORD SDBFilter::Add(DWORD uid, DWORD flags) {
    AccountSession s;
    if (s.Error()) return Result(s.Error());
    if (!(flags & 1)) {
        QStmt st(s.Db(), "DELETE FROM ignore_list WHERE uid=?1;");
        st.Bind(1, uid);
        return Result(st.Run());
    }
    // A filtered user the database knows is listed under his names.
    SIgnoreListItem item(uid);
    if (uid) {
        QStmt st(s.Db(), "SELECT nick, first, last, email FROM users WHERE uid=?1;");
        st.Bind(1, uid);
        if (st.Next()) {
            item.m_strNick = SDB::ExtractFromNick(st.ColText(0), 0, "*|");
            item.m_strFirst = st.ColText(1);
            item.m_strLast = st.ColText(2);
            item.m_strEMail = st.ColText(3);
        }
        if (st.Error()) return Result(st.Error());
    }
    QStmt st(s.Db(), "INSERT OR IGNORE INTO ignore_list(uid, seq, nick, first, last, email)"
                     " VALUES(?1, (SELECT coalesce(max(seq), 0) + 1 FROM ignore_list), ?2, ?3, ?4, ?5);");
    st.Bind(1, uid).BindText(2, item.m_strNick).BindText(3, item.m_strFirst).BindText(4, item.m_strLast);
    st.BindText(5, item.m_strEMail);
    return Result(st.Run());
}
