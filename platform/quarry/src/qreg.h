// Registry values below the product key of the current user (or the key set
// with SDB::SetHostPaths). Paths are relative to that key; "" is the key itself.
#pragma once

#include <afx.h>
#include <vector>

namespace qreg {

BOOL ReadDword(LPCSTR path, LPCSTR name, DWORD& value);
BOOL ReadString(LPCSTR path, LPCSTR name, CString& value);
BOOL ReadBinary(LPCSTR path, LPCSTR name, std::vector<BYTE>& value);
BOOL WriteDword(LPCSTR path, LPCSTR name, DWORD value);
BOOL WriteString(LPCSTR path, LPCSTR name, LPCSTR value);
BOOL WriteBinary(LPCSTR path, LPCSTR name, const BYTE* data, DWORD size);
BOOL DeleteValue(LPCSTR path, LPCSTR name);
BOOL EnumSubkeys(LPCSTR path, std::vector<CString>& names);
// Copies every value of one subkey into a new one and deletes the old
// (subkeys of it are not expected). FALSE when the target exists.
BOOL RenameKey(LPCSTR parent, LPCSTR oldName, LPCSTR newName);
CString FullPath(LPCSTR path);

}  // namespace qreg
