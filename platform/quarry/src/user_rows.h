// UserInfo as columns of the users and self tables.
#pragma once

#include "qdb.h"
#include "quarry_records.h"

// "first,last,...,email,filter_nc,gender,filtered": 26 columns.
CString UserColumns();
// "?n,?n+1,...": one parameter per user column.
CString UserParams(int first);
void BindUser(QStmt& st, int first, const UserInfo& info);
void ReadUser(const QStmt& st, int firstCol, UserInfo& info);
const int kUserColumnCount = 26;
