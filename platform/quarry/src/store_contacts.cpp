// Contact list and groups. Contacts are the users of the address book whose
// in_cl mark is set; the order of groups and contacts is the order they
// were made in.
#include "quarry_stores.h"

#include <stdlib.h>

#include "qstate.h"
#include "store_common.h"
#include "user_rows.h"

WORD SDBContactList::GetGroups(CStringArray& groups) {
    groups.RemoveAll();
    AccountSession s;
    if (s.Error()) return Result(s.Error());
    QStmt st(s.Db(), "SELECT name FROM groups ORDER BY pos;");
    while (st.Next()) groups.Add(st.ColText(0));
    return Result(st.Error());
}

WORD SDBContactList::AddGroup(LPCSTR name) {
    if (!IsGroupName(name)) return Result(QR_BAD_ARGUMENT);
    AccountSession s;
    if (s.Error()) return Result(s.Error());
    QStmt st(s.Db(), "INSERT INTO groups(name) VALUES(?1);");
    st.BindText(1, name);
    return Result(st.Run());
}

WORD SDBContactList::ChangeGroup(LPCSTR oldName, LPCSTR newName) {
    if (!IsGroupName(oldName) || !IsGroupName(newName)) return Result(QR_BAD_ARGUMENT);
    AccountSession s;
    if (s.Error()) return Result(s.Error());
    QTxn txn(s.Db());
    if (txn.Error()) return Result(txn.Error());
    {
        QStmt st(s.Db(), "UPDATE groups SET name=?2 WHERE name=?1;");
        st.BindText(1, oldName).BindText(2, newName);
        if (WORD err = st.Run()) return Result(err);
        if (s.Db().Changes() == 0) return Result(QR_NOT_FOUND);
    }
    {
        QStmt st(s.Db(), "UPDATE users SET grp=?2 WHERE grp=?1 AND in_cl=1;");
        st.BindText(1, oldName).BindText(2, newName);
        if (WORD err = st.Run()) return Result(err);
    }
    return Result(txn.Commit());
}

WORD SDBContactList::DeleteGroup(LPCSTR name) {
    if (!IsGroupName(name)) return Result(QR_BAD_ARGUMENT);
    AccountSession s;
    if (s.Error()) return Result(s.Error());
    QTxn txn(s.Db());
    if (txn.Error()) return Result(txn.Error());
    {
        QStmt st(s.Db(), "SELECT count(*) FROM users WHERE grp=?1 AND in_cl=1;");
        st.BindText(1, name);
        if (st.Next() && st.ColInt(0) > 0) return Result(QR_NOT_EMPTY);
        if (st.Error()) return Result(st.Error());
    }
    {
        QStmt st(s.Db(), "DELETE FROM groups WHERE name=?1;");
        st.BindText(1, name);
        if (WORD err = st.Run()) return Result(err);
        if (s.Db().Changes() == 0) return Result(QR_NOT_FOUND);
    }
    return Result(txn.Commit());
}

WORD SDBContactList::GetContactList(CContactItemList& items) {
    items.RemoveAll();
    SDBKeyFactory factory = GetKeyFactory();
    AccountSession s;
    if (s.Error()) return Result(s.Error());
    QStmt st(s.Db(),
             "SELECT u.uid, u.nick, u.grp, u.props, u.marker, k.key FROM users u LEFT JOIN keys k ON k.uid=u.uid"
             " WHERE u.in_cl=1 ORDER BY u.cl_seq;");
    while (st.Next()) {
        ContactListItem item;
        item.m_dwUID = st.ColDword(0);
        item.m_strNick = st.ColText(1);
        item.m_strGroup = st.ColText(2);
        item.m_dwProps = st.ColDword(3);
        item.m_dwPropsMarker = st.ColDword(4);
        item.m_dwConnectState = 0;
        DWORD keyLength = st.ColBytes(5);
        if (factory && keyLength)
            item.m_dwPublicKey = factory(item.m_dwUID, static_cast<const BYTE*>(st.ColBlob(5)), keyLength);
        items.AddTail(item);
    }
    return Result(st.Error());
}

WORD SDBContactList::GetUsersUID(CDWordArray& uids) {
    uids.RemoveAll();
    AccountSession s;
    if (s.Error()) return Result(s.Error());
    QStmt st(s.Db(), "SELECT uid FROM users WHERE in_cl=1 ORDER BY cl_seq;");
    while (st.Next()) uids.Add(st.ColDword(0));
    return Result(st.Error());
}

WORD SDBContactList::AddToContactList(const ContactListItem& item, const UserInfo& info) {
    if (!item.m_dwUID || (info.m_dwUID && info.m_dwUID != item.m_dwUID)) return Result(QR_BAD_ARGUMENT);
    if (!IsGroupName(item.m_strGroup) || !UserFits(info)) return Result(QR_BAD_ARGUMENT);
    AccountSession s;
    if (s.Error()) return Result(s.Error());
    QDb& db = s.Db();
    QTxn txn(db);
    if (txn.Error()) return Result(txn.Error());
    {
        QStmt st(db, "INSERT OR IGNORE INTO groups(name) VALUES(?1);");
        st.BindText(1, item.m_strGroup);
        if (WORD err = st.Run()) return Result(err);
    }
    {
        // A user already in the address book keeps his place there; a
        // contact already in the list keeps his place in it.
        CString sql = "INSERT INTO users(uid, " + UserColumns() +
                      ", grp, in_cl, cl_seq, ab_seq, props, marker) VALUES(?1, " + UserParams(2) +
                      ", ?28, 1, (SELECT coalesce(max(cl_seq), 0) + 1 FROM users),"
                      " (SELECT coalesce(max(ab_seq), 0) + 1 FROM users), ?29, ?30)"
                      " ON CONFLICT(uid) DO UPDATE SET ";
        CString cols = UserColumns();
        for (int i = 0, start = 0; i <= cols.GetLength(); ++i) {
            if (i == cols.GetLength() || cols[i] == ',') {
                CString c = cols.Mid(start, i - start);
                sql += c + "=excluded." + c + ", ";
                start = i + 1;
            }
        }
        sql += "grp=excluded.grp, cl_seq=CASE WHEN users.in_cl=1 THEN users.cl_seq ELSE excluded.cl_seq END,"
               " in_cl=1, props=excluded.props, marker=excluded.marker;";
        QStmt st(db, sql);
        st.Bind(1, item.m_dwUID);
        BindUser(st, 2, info);
        st.BindText(28, item.m_strGroup).Bind(29, item.m_dwProps).Bind(30, item.m_dwPropsMarker);
        if (WORD err = st.Run()) return Result(err);
    }
    if (item.m_pSounds) {
        if (WORD err = WriteSoundRows(db, item.m_dwUID, *item.m_pSounds)) return Result(err);
    }
    return Result(txn.Commit());
}

WORD SDBContactList::DeleteFromContactList(DWORD uid) {
    AccountSession s;
    if (s.Error()) return Result(s.Error());
    QStmt st(s.Db(), "UPDATE users SET in_cl=0 WHERE uid=?1 AND in_cl=1;");
    st.Bind(1, uid);
    if (WORD err = st.Run()) return Result(err);
    return Result(s.Db().Changes() ? QR_OK : QR_NOT_FOUND);
}

WORD SDBContactList::ChangeGroupByUID(DWORD uid, LPCSTR group) {
    if (!IsGroupName(group)) return Result(QR_BAD_ARGUMENT);
    AccountSession s;
    if (s.Error()) return Result(s.Error());
    QTxn txn(s.Db());
    if (txn.Error()) return Result(txn.Error());
    {
        QStmt st(s.Db(), "INSERT OR IGNORE INTO groups(name) VALUES(?1);");
        st.BindText(1, group);
        if (WORD err = st.Run()) return Result(err);
    }
    {
        QStmt st(s.Db(), "UPDATE users SET grp=?2 WHERE uid=?1 AND in_cl=1;");
        st.Bind(1, uid).BindText(2, group);
        if (WORD err = st.Run()) return Result(err);
        if (s.Db().Changes() == 0) return Result(QR_NOT_FOUND);
    }
    return Result(txn.Commit());
}

WORD SDBContactList::UpdateUserProps(const ContactListItem& item) {
    AccountSession s;
    if (s.Error()) return Result(s.Error());
    QStmt st(s.Db(), "UPDATE users SET props=?2, marker=?3 WHERE uid=?1 AND in_cl=1;");
    st.Bind(1, item.m_dwUID).Bind(2, item.m_dwProps).Bind(3, item.m_dwPropsMarker);
    if (WORD err = st.Run()) return Result(err);
    return Result(s.Db().Changes() ? QR_OK : QR_NOT_FOUND);
}
