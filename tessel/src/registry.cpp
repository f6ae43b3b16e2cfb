// Registry access below the product key. Every call opens (creating when
// missing) and closes its own key: no handle outlives a call.
#include <tessel.h>
#include <scoped_handle.h>
#include "string_ids.h"

#include <string.h>

namespace {

CString ProductSubkey(int scope, const char* path) {
    CString key = GetRegFullPath(scope);
    if (path != NULL && *path != '\0') {
        key += '\\';
        key += path;
    }
    return key;
}

// The predefined key and the subkey that a root code names; FALSE for an unknown code.
BOOL ResolveRoot(DWORD root, const char* path, HKEY& base, CString& subkey) {
    if (path == NULL) path = "";
    if (root < 0x80000000UL) return FALSE;
    if (root <= 0x80000006UL) {
        base = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(root));
        subkey = path;
        return TRUE;
    }
    if (root == REGROOT_PRODUCT_CU) {
        base = HKEY_CURRENT_USER;
        subkey = ProductSubkey(1, path);
        return TRUE;
    }
    if (root == REGROOT_PRODUCT_LM) {
        base = HKEY_LOCAL_MACHINE;
        subkey = ProductSubkey(0, path);
        return TRUE;
    }
    return FALSE;
}

LONG QueryRegValue(const char* path, const char* name, DWORD* type, BYTE* data, DWORD* size,
                   DWORD root) {
    ScopedRegKey key(Path2Key(path, root));
    if (!key) return ERROR_INVALID_HANDLE;
    LONG status = RegQueryValueExA(key.Get(), name, NULL, type, data, size);
    return status;
}

// Both queries of a read: the stored type must be `want`; `size` is the
// caller's room in, the bytes read out. `exact` demands that many bytes stored.
int ReadValue(const char* path, const char* name, DWORD want, void* data, DWORD& size,
              BOOL exact, DWORD root) {
    if (data == NULL || size == 0) return 0;
    DWORD type = 0, stored = 0;
    if (QueryRegValue(path, name, &type, NULL, &stored, root) != ERROR_SUCCESS) return 0;
    if (type != want) return 0;
    if (exact && stored != size) return 0;
    if (stored < size) size = stored;
    return QueryRegValue(path, name, &type, static_cast<BYTE*>(data), &size, root) == ERROR_SUCCESS &&
           type == want;
}

// A text read must hand back a terminated text; one stored without its
// terminator is accepted only when the terminator still fits.
int ReadText(const char* path, const char* name, DWORD want, char* buf, DWORD bufSize, DWORD root) {
    if (buf == NULL || bufSize == 0) return 0;
    DWORD size = bufSize;
    if (!ReadValue(path, name, want, buf, size, FALSE, root)) return 0;
    if (size == 0 || buf[size - 1] != '\0') {
        if (size >= bufSize) return 0;
        buf[size] = '\0';
    }
    return 1;
}

int ReadDword(const char* path, const char* name, DWORD& out, DWORD root) {
    DWORD value = 0, size = sizeof(value);
    DWORD type = 0, stored = 0;
    if (QueryRegValue(path, name, &type, NULL, &stored, root) != ERROR_SUCCESS) return 0;
    if (type != REG_DWORD || stored > sizeof(value)) return 0;
    if (QueryRegValue(path, name, &type, reinterpret_cast<BYTE*>(&value), &size, root) != ERROR_SUCCESS)
        return 0;
    out = value;
    return 1;
}

int WriteValue(const char* path, const char* name, DWORD type, const void* data, DWORD len, DWORD root) {
    ScopedRegKey key(Path2Key(path, root));
    if (!key) return 0;
    LONG status = RegSetValueExA(key.Get(), name, 0, type, static_cast<const BYTE*>(data), len);
    return status == ERROR_SUCCESS;
}

}  // namespace

CString GetRegFullPath(int) { return GetStrByID(IDS_REGISTRY_BASE, NULL); }
CString GetRegServers() { return GetRegFullPath(0) + "\\Servers"; }
CString GetRegAccounts() { return GetRegFullPath(1) + "\\Accounts"; }
CString GetRegProxy() { return GetRegFullPath(1) + "\\Proxy"; }

HKEY Path2Key(const char* path, DWORD root) {
    HKEY base = NULL;
    CString subkey;
    if (!ResolveRoot(root, path, base, subkey)) return NULL;
    HKEY key = NULL;
    DWORD disposition = 0;
    LONG status = RegCreateKeyExA(base, subkey, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key, &disposition);
    return status == ERROR_SUCCESS ? key : NULL;
}

int ReadKey(const char* path, const char* name, int& value, DWORD root) {
    DWORD v = 0;
    if (!ReadDword(path, name, v, root)) return 0;
    value = static_cast<int>(v);
    return 1;
}

int ReadKey(const char* path, const char* name, unsigned long& value, DWORD root) {
    DWORD v = 0;
    if (!ReadDword(path, name, v, root)) return 0;
    value = v;
    return 1;
}

int ReadKey(const char* path, const char* name, char* buf, DWORD bufSize, DWORD root) {
    return ReadText(path, name, REG_SZ, buf, bufSize, root);
}

int ReadKey(const char* path, const char* name, char* buf, DWORD bufSize, int, DWORD root) {
    return ReadText(path, name, REG_MULTI_SZ, buf, bufSize, root);
}

int ReadKey(const char* path, const char* name, float& value, DWORD root) {
    float v = 0;
    DWORD size = sizeof(v);
    if (!ReadValue(path, name, REG_BINARY, &v, size, TRUE, root)) return 0;
    value = v;
    return 1;
}

int ReadKey(const char* path, const char* name, double& value, DWORD root) {
    double v = 0;
    DWORD size = sizeof(v);
    if (!ReadValue(path, name, REG_BINARY, &v, size, TRUE, root)) return 0;
    value = v;
    return 1;
}

int ReadKey(const char* path, const char* name, void* buf, DWORD bufSize, unsigned long& outSize,
            DWORD root) {
    DWORD size = bufSize;
    if (!ReadValue(path, name, REG_BINARY, buf, size, FALSE, root)) return 0;
    outSize = size;
    return 1;
}

int WriteKey(const char* path, const char* name, int value, DWORD root) {
    DWORD v = static_cast<DWORD>(value);
    return WriteValue(path, name, REG_DWORD, &v, sizeof(v), root);
}

int WriteKey(const char* path, const char* name, unsigned long value, DWORD root) {
    DWORD v = value;
    return WriteValue(path, name, REG_DWORD, &v, sizeof(v), root);
}

int WriteKey(const char* path, const char* name, const char* text, DWORD root) {
    if (text == NULL) text = "";
    return WriteValue(path, name, REG_SZ, text, static_cast<DWORD>(strlen(text)) + 1, root);
}

// A multi-string: `len` bytes when given, else up to and with its closing
// double terminator. It is stored whole, so a read gives back what was written.
int WriteKey(const char* path, const char* name, const char* text, int len, DWORD root) {
    static const char empty[2] = {0, 0};
    if (text == NULL) text = empty;
    DWORD size;
    if (len > 0) {
        size = static_cast<DWORD>(len);
    } else {
        const char* p = text;
        while (*p != '\0') p += strlen(p) + 1;
        size = static_cast<DWORD>(p - text) + 1;
    }
    return WriteValue(path, name, REG_MULTI_SZ, text, size, root);
}

int WriteKey(const char* path, const char* name, void* data, DWORD len, DWORD root) {
    if (data == NULL && len != 0) return 0;
    return WriteValue(path, name, REG_BINARY, data, len, root);
}

int WriteKey(const char* path, const char* name, float value, DWORD root) {
    return WriteValue(path, name, REG_BINARY, &value, sizeof(value), root);
}

int WriteKey(const char* path, const char* name, double value, DWORD root) {
    return WriteValue(path, name, REG_BINARY, &value, sizeof(value), root);
}

int DeleteKey(const char* path, const char* name, DWORD root) {
    ScopedRegKey key(Path2Key(path, root));
    if (!key) return 0;
    LONG status = RegDeleteValueA(key.Get(), name);
    return status == ERROR_SUCCESS;
}
