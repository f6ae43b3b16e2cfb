// Pieces the account stores share.
#include "store_common.h"

BOOL UserFits(const UserInfo& info) {
    for (int i = 0; i < UserInfo::kTextCount; ++i)
        if (info.Text(i).GetLength() > kMaxStoredText) return FALSE;
    return TRUE;
}

BOOL IsGroupName(LPCSTR name) { return name && *name && TextFits(name); }

WORD WriteSoundRows(QDb& db, DWORD uid, const SSoundEventList& list) {
    {
        QStmt del(db, "DELETE FROM user_sounds WHERE uid=?1;");
        del.Bind(1, uid);
        if (WORD err = del.Run()) return err;
    }
    QStmt ins(db, "INSERT INTO user_sounds(uid, idx, file, name, type) VALUES(?1, ?2, ?3, ?4, ?5);");
    for (int i = 0; i < list.GetCount(); ++i) {
        const SSoundEvent* e = list.GetEventSound(i);
        if (!TextFits(e->m_strFileName) || !TextFits(e->m_strEventName)) return QR_TOO_LARGE;
        ins.Reset();
        ins.Bind(1, uid).Bind(2, DWORD(i)).BindText(3, e->m_strFileName).BindText(4, e->m_strEventName).Bind(5, e->m_dwEventType);
        if (WORD err = ins.Run()) return err;
    }
    return ins.Error();
}

WORD ReadSoundRows(QDb& db, DWORD uid, SUserSoundEventList& list) {
    QStmt st(db, "SELECT file, name, type FROM user_sounds WHERE uid=?1 ORDER BY idx;");
    st.Bind(1, uid);
    SUserSoundEventList stored;
    stored.RemoveAll();
    while (st.Next()) {
        SSoundEvent e;
        e.m_strFileName = st.ColText(0);
        e.m_strEventName = st.ColText(1);
        e.m_dwEventType = st.ColDword(2);
        // A name that is no plain file name never reaches the player.
        if (!SSoundEventList::IsPlainFileName(e.m_strFileName)) e.m_strFileName.Empty();
        stored.Add(e);
    }
    if (st.Error()) return st.Error();
    if (stored.GetCount() == 0)
        list.InitEmpty();
    else
        list = stored;
    return QR_OK;
}

WORD DeleteUserRows(QDb& db, DWORD uid) {
    static const char* const sql[] = {"DELETE FROM users WHERE uid=?1;", "DELETE FROM keys WHERE uid=?1;",
                                      "DELETE FROM comments WHERE uid=?1;", "DELETE FROM user_sounds WHERE uid=?1;"};
    for (const char* s : sql) {
        QStmt st(db, s);
        st.Bind(1, uid);
        if (WORD err = st.Run()) return err;
    }
    return QR_OK;
}
