// Details, public keys and comments of the users the database holds.
#include "quarry_stores.h"

#include <stdlib.h>
#include <string.h>

#include "qstate.h"
#include "store_common.h"
#include "user_rows.h"

WORD SDBUserInfo::GetUserInfo(DWORD uid, UserInfo& info) {
    if (!uid) return Result(QR_BAD_ARGUMENT);
    {
        AccountSession s;
        if (s.Error()) return Result(s.Error());
        QStmt st(s.Db(), "SELECT " + UserColumns() + " FROM users WHERE uid=?1;");
        st.Bind(1, uid);
        if (st.Next()) {
            info.Clear();
            info.m_dwUID = uid;
            ReadUser(st, 0, info);
            return Result(QR_OK);
        }
        if (st.Error()) return Result(st.Error());
    }
    // The own record answers for the own uid.
    if (uid == GetActiveUser()) {
        SDBSelfInfo self;
        return Result(self.GetSelfInfo(info));
    }
    return Result(QR_NOT_FOUND);
}

WORD SDBUserInfo::UpdateUserInfo(const UserInfo& info) {
    if (!info.m_dwUID || !UserFits(info)) return Result(QR_BAD_ARGUMENT);
    AccountSession s;
    if (s.Error()) return Result(s.Error());
    CString sql = "UPDATE users SET ";
    CString cols = UserColumns();
    int n = 2;
    for (int i = 0, start = 0; i <= cols.GetLength(); ++i) {
        if (i == cols.GetLength() || cols[i] == ',') {
            CString c;
            c.Format("%s%s=?%d", n > 2 ? ", " : "", (LPCSTR)cols.Mid(start, i - start), n);
            sql += c;
            ++n;
            start = i + 1;
        }
    }
    sql += " WHERE uid=?1;";
    QStmt st(s.Db(), sql);
    st.Bind(1, info.m_dwUID);
    BindUser(st, 2, info);
    if (WORD err = st.Run()) return Result(err);
    return Result(s.Db().Changes() ? QR_OK : QR_NOT_FOUND);
}

WORD SDBUserInfo::SetKey(DWORD uid, const BYTE* key, DWORD length, DWORD& handle) {
    handle = 0;
    if (!uid || !key || !length) return Result(QR_BAD_ARGUMENT);
    if (length > kMaxKeyLength) return Result(QR_TOO_LARGE);
    {
        AccountSession s;
        if (s.Error()) return Result(s.Error());
        QStmt st(s.Db(), "INSERT OR REPLACE INTO keys(uid, key) VALUES(?1, ?2);");
        st.Bind(1, uid).BindBlob(2, key, length);
        if (WORD err = st.Run()) return Result(err);
    }
    if (SDBKeyFactory factory = GetKeyFactory()) handle = factory(uid, key, length);
    return Result(QR_OK);
}

WORD SDBUserInfo::SetKey(DWORD uid, const BYTE* key, DWORD length) {
    DWORD handle = 0;
    return SetKey(uid, key, length, handle);
}

WORD SDBUserInfo::GetKey(DWORD uid, BYTE** key, DWORD* length) {
    if (!key || !length) return Result(QR_BAD_ARGUMENT);
    *key = NULL;
    *length = 0;
    AccountSession s;
    if (s.Error()) return Result(s.Error());
    QStmt st(s.Db(), "SELECT key FROM keys WHERE uid=?1;");
    st.Bind(1, uid);
    if (!st.Next()) return Result(st.Error() ? st.Error() : QR_NOT_FOUND);
    *key = st.ColBlobCopy(0, length);
    return Result(*key ? QR_OK : QR_NO_DATA);
}

WORD SDBUserInfo::GetComment(DWORD uid, CString& comment) {
    comment.Empty();
    AccountSession s;
    if (s.Error()) return Result(s.Error());
    QStmt st(s.Db(), "SELECT text FROM comments WHERE uid=?1;");
    st.Bind(1, uid);
    if (st.Next()) comment = st.ColText(0);
    return Result(st.Error());
}

WORD SDBUserInfo::UpdateComment(DWORD uid, LPCSTR comment) {
    if (!uid) return Result(QR_BAD_ARGUMENT);
    if (!TextFits(comment)) return Result(QR_TOO_LARGE);
    AccountSession s;
    if (s.Error()) return Result(s.Error());
    if (!comment || !*comment) {
        QStmt st(s.Db(), "DELETE FROM comments WHERE uid=?1;");
        st.Bind(1, uid);
        return Result(st.Run());
    }
    QStmt st(s.Db(), "INSERT OR REPLACE INTO comments(uid, text) VALUES(?1, ?2);");
    st.Bind(1, uid).BindText(2, comment);
    return Result(st.Run());
}
