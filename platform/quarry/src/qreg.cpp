// Registry access below the product key, straight through the Win32 calls
// (sizes of binary values must be known, which the shared helpers hide).
#include "qreg.h"
#include <scoped_handle.h>

#include "quarry_sdb.h"

namespace qreg {

namespace {

// Values are small: anything larger is not ours.
const DWORD kMaxValue = 65536;

HKEY OpenKey(LPCSTR path, BOOL create) {
    CString full = FullPath(path);
    HKEY key = NULL;
    LONG rc = create ? RegCreateKeyExA(HKEY_CURRENT_USER, full, 0, NULL, 0, KEY_READ | KEY_WRITE, NULL, &key, NULL)
                     : RegOpenKeyExA(HKEY_CURRENT_USER, full, 0, KEY_READ | KEY_WRITE, &key);
    return rc == ERROR_SUCCESS ? key : NULL;
}

BOOL Query(LPCSTR path, LPCSTR name, DWORD wantType, std::vector<BYTE>& out) {
    ScopedRegKey key(OpenKey(path, FALSE));
    if (!key) return FALSE;
    DWORD type = 0, size = 0;
    BOOL ok = FALSE;
    if (RegQueryValueExA(key.Get(), name, NULL, &type, NULL, &size) == ERROR_SUCCESS && type == wantType &&
        size <= kMaxValue) {
        out.resize(size);
        ok = RegQueryValueExA(key.Get(), name, NULL, &type, size ? out.data() : NULL, &size) == ERROR_SUCCESS &&
             type == wantType;
        out.resize(size);
    }
    return ok;
}

BOOL Set(LPCSTR path, LPCSTR name, DWORD type, const BYTE* data, DWORD size) {
    ScopedRegKey key(OpenKey(path, TRUE));
    if (!key) return FALSE;
    BOOL ok = RegSetValueExA(key.Get(), name, 0, type, data, size) == ERROR_SUCCESS;
    return ok;
}

}  // namespace

CString FullPath(LPCSTR path) {
    CString full = SDB::GetRegistryBase();
    if (path && *path) {
        full += "\\";
        full += path;
    }
    return full;
}

BOOL ReadDword(LPCSTR path, LPCSTR name, DWORD& value) {
    std::vector<BYTE> data;
    if (!Query(path, name, REG_DWORD, data) || data.size() != 4) return FALSE;
    memcpy(&value, data.data(), 4);
    return TRUE;
}

BOOL ReadString(LPCSTR path, LPCSTR name, CString& value) {
    std::vector<BYTE> data;
    if (!Query(path, name, REG_SZ, data)) return FALSE;
    size_t n = 0;
    while (n < data.size() && data[n]) ++n;
    value = CString(reinterpret_cast<const char*>(data.data()), int(n));
    return TRUE;
}

BOOL ReadBinary(LPCSTR path, LPCSTR name, std::vector<BYTE>& value) {
    return Query(path, name, REG_BINARY, value);
}

BOOL WriteDword(LPCSTR path, LPCSTR name, DWORD value) {
    return Set(path, name, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
}

BOOL WriteString(LPCSTR path, LPCSTR name, LPCSTR value) {
    if (!value) value = "";
    return Set(path, name, REG_SZ, reinterpret_cast<const BYTE*>(value), DWORD(strlen(value) + 1));
}

BOOL WriteBinary(LPCSTR path, LPCSTR name, const BYTE* data, DWORD size) {
    return Set(path, name, REG_BINARY, data, size);
}

BOOL DeleteValue(LPCSTR path, LPCSTR name) {
    ScopedRegKey key(OpenKey(path, FALSE));
    if (!key) return FALSE;
    BOOL ok = RegDeleteValueA(key.Get(), name) == ERROR_SUCCESS;
    return ok;
}

BOOL EnumSubkeys(LPCSTR path, std::vector<CString>& names) {
    names.clear();
    ScopedRegKey key(OpenKey(path, FALSE));
    if (!key) return FALSE;
    for (DWORD i = 0;; ++i) {
        char name[256];
        DWORD len = sizeof name;
        LONG rc = RegEnumKeyExA(key.Get(), i, name, &len, NULL, NULL, NULL, NULL);
        if (rc != ERROR_SUCCESS) break;
        names.push_back(CString(name, int(len)));
    }
    return TRUE;
}

BOOL RenameKey(LPCSTR parent, LPCSTR oldName, LPCSTR newName) {
    CString oldPath = CString(parent) + "\\" + oldName;
    CString newPath = CString(parent) + "\\" + newName;
    ScopedRegKey existing(OpenKey(newPath, FALSE));
    if (existing) return FALSE;
    ScopedRegKey from(OpenKey(oldPath, FALSE));
    if (!from) return FALSE;
    ScopedRegKey to(OpenKey(newPath, TRUE));
    BOOL ok = to.IsValid();
    for (DWORD i = 0; ok; ++i) {
        char name[256];
        DWORD nameLen = sizeof name, type = 0, size = 0;
        LONG rc = RegEnumValueA(from.Get(), i, name, &nameLen, NULL, &type, NULL, &size);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        if (rc != ERROR_SUCCESS || size > kMaxValue) {
            ok = FALSE;
            break;
        }
        std::vector<BYTE> data(size);
        nameLen = sizeof name;
        rc = RegEnumValueA(from.Get(), i, name, &nameLen, NULL, &type, size ? data.data() : NULL, &size);
        ok = rc == ERROR_SUCCESS &&
             RegSetValueExA(to.Get(), name, 0, type, size ? data.data() : NULL, size) == ERROR_SUCCESS;
    }
    to.Reset();
    from.Reset();
    if (!ok) {
        RegDeleteKeyA(HKEY_CURRENT_USER, FullPath(newPath));
        return FALSE;
    }
    return RegDeleteKeyA(HKEY_CURRENT_USER, FullPath(oldPath)) == ERROR_SUCCESS;
}

}  // namespace qreg
