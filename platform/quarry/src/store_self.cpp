// The own record and the registration of an account.
#include "quarry_stores.h"

#include "qpaths.h"
#include "qreg.h"
#include "qstate.h"
#include "store_common.h"
#include "user_rows.h"

WORD ActivateQuarryAccount(DWORD uid, const CString& server);

WORD SDBSelfInfo::GetSelfInfo(UserInfo& info) {
    info.Clear();
    DWORD uid = GetActiveUser();
    info.m_dwUID = uid;
    AccountSession s;
    // Before an account is registered there is simply no record yet.
    if (s.Error() == QR_NOT_OPEN) return Result(QR_OK);
    if (s.Error()) return Result(s.Error());
    QStmt st(s.Db(), "SELECT " + UserColumns() + " FROM self WHERE id=1;");
    if (st.Next()) ReadUser(st, 0, info);
    info.m_dwUID = uid;
    return Result(st.Error());
}

WORD SDBSelfInfo::UpdateSelfInfo(const UserInfo& info) {
    DWORD uid = GetActiveUser();
    if (!uid) return Result(QR_NOT_OPEN);
    if ((info.m_dwUID && info.m_dwUID != uid) || !UserFits(info)) return Result(QR_BAD_ARGUMENT);
    AccountSession s;
    if (s.Error()) return Result(s.Error());
    QStmt st(s.Db(), "INSERT OR REPLACE INTO self(id, uid, " + UserColumns() + ") VALUES(1, ?1, " + UserParams(2) + ");");
    st.Bind(1, uid);
    BindUser(st, 2, info);
    return Result(st.Run());
}

WORD SDBSelfInfo::RegisterUser(DWORD uid) {
    if (!uid) return Result(QR_BAD_ARGUMENT);
    CString server;
    if (!qreg::ReadString("", "ServerIP", server)) return Result(QR_BAD_NAME);
    if (WORD err = ActivateQuarryAccount(uid, server)) return Result(err);
    QAccount a = ActiveAccount();
    if (!qreg::WriteDword("", "ActiveUser", uid) || !qreg::WriteString("", "dbPath", a.folder)) return Result(QR_IO);
    RecoverHistoryFiles(a.folder);
    return Result(QR_OK);
}
