// Address book: every user whose details the database keeps, contacts
// included, in the order they were added.
#include "quarry_stores.h"

#include "qstate.h"
#include "store_common.h"
#include "user_rows.h"

WORD SDBAddressBook::Add(const ContactListItem& item, const UserInfo& info) {
    DWORD uid = item.m_dwUID ? item.m_dwUID : info.m_dwUID;
    if (!uid || (info.m_dwUID && info.m_dwUID != uid) || !UserFits(info) || !TextFits(item.m_strGroup))
        return Result(QR_BAD_ARGUMENT);
    AccountSession s;
    if (s.Error()) return Result(s.Error());
    QStmt st(s.Db(), "INSERT INTO users(uid, " + UserColumns() + ", grp, in_cl, ab_seq, props, marker) VALUES(?1, " +
                         UserParams(2) + ", ?28, 0, (SELECT coalesce(max(ab_seq), 0) + 1 FROM users), ?29, ?30);");
    st.Bind(1, uid);
    BindUser(st, 2, info);
    st.BindText(28, item.m_strGroup).Bind(29, item.m_dwProps).Bind(30, item.m_dwPropsMarker);
    return Result(st.Run());
}

WORD SDBAddressBook::Delete(DWORD uid) {
    AccountSession s;
    if (s.Error()) return Result(s.Error());
    QTxn txn(s.Db());
    if (txn.Error()) return Result(txn.Error());
    {
        QStmt st(s.Db(), "SELECT 1 FROM users WHERE uid=?1;");
        st.Bind(1, uid);
        if (!st.Next()) return Result(st.Error() ? st.Error() : QR_NOT_FOUND);
    }
    if (WORD err = DeleteUserRows(s.Db(), uid)) return Result(err);
    return Result(txn.Commit());
}

WORD SDBAddressBook::Get(CAddressBookList& items) {
    items.RemoveAll();
    AccountSession s;
    if (s.Error()) return Result(s.Error());
    QStmt st(s.Db(), "SELECT uid, nick, first, last, email FROM users ORDER BY ab_seq, uid;");
    while (st.Next()) {
        AddressBookItem item;
        item.m_dwUID = st.ColDword(0);
        item.m_strNick = SDB::ExtractFromNick(st.ColText(1), 0, "*|");
        item.m_strFirst = st.ColText(2);
        item.m_strLast = st.ColText(3);
        item.m_strEMail = st.ColText(4);
        items.AddTail(item);
    }
    return Result(st.Error());
}

WORD SDBAddressBook::IsIn(DWORD uid, BOOL& in) {
    in = FALSE;
    AccountSession s;
    if (s.Error()) return Result(s.Error());
    QStmt st(s.Db(), "SELECT 1 FROM users WHERE uid=?1;");
    st.Bind(1, uid);
    if (st.Next()) in = TRUE;
    return Result(st.Error());
}
