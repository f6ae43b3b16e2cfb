// UserInfo as columns of the users and self tables.
#include "user_rows.h"

#include "user_columns.h"

CString UserColumns() {
    CString cols;
    for (int i = 0; i < UserInfo::kTextCount; ++i) {
        cols += kUserTextColumns[i];
        cols += ",";
    }
    cols += "filter_nc,gender,filtered";
    return cols;
}

CString UserParams(int first) {
    CString params;
    for (int i = 0; i < kUserColumnCount; ++i) {
        CString p;
        p.Format(i ? ",?%d" : "?%d", first + i);
        params += p;
    }
    return params;
}

void BindUser(QStmt& st, int first, const UserInfo& info) {
    for (int i = 0; i < UserInfo::kTextCount; ++i) st.BindText(first + i, info.Text(i));
    st.Bind(first + 23, DWORD(info.m_bFilterNonContacts));
    st.Bind(first + 24, DWORD(info.m_bGender));
    st.Bind(first + 25, DWORD(info.m_bFiltered));
}

void ReadUser(const QStmt& st, int firstCol, UserInfo& info) {
    for (int i = 0; i < UserInfo::kTextCount; ++i) info.Text(i) = st.ColText(firstCol + i);
    info.m_bFilterNonContacts = BYTE(st.ColDword(firstCol + 23));
    info.m_bGender = BYTE(st.ColDword(firstCol + 24));
    info.m_bFiltered = BYTE(st.ColDword(firstCol + 25));
}
