// File-system helpers of the stores.
#include "qfiles.h"

#include <string.h>

namespace qfiles {

BOOL FileExists(LPCSTR path) {
    DWORD attr = GetFileAttributesA(path);
    return attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY);
}

BOOL FolderExists(LPCSTR path) {
    DWORD attr = GetFileAttributesA(path);
    return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY);
}

CString Join(const CString& folder, LPCSTR name) {
    CString out = folder;
    if (!out.IsEmpty() && out[out.GetLength() - 1] != '\\') out += '\\';
    out += name;
    return out;
}

BOOL MakeFolders(LPCSTR path) {
    CString full = FullPath(path);
    if (full.IsEmpty()) return FALSE;
    if (FolderExists(full)) return TRUE;
    // Every level from the first one below the drive or share.
    int start = 3;
    if (full.GetLength() > 2 && full[0] == '\\' && full[1] == '\\') {
        int server = full.Find('\\', 2);
        start = server < 0 ? full.GetLength() : full.Find('\\', server + 1) + 1;
        if (start <= 0) start = full.GetLength();
    }
    for (int i = start; i <= full.GetLength(); ++i) {
        if (i == full.GetLength() || full[i] == '\\') {
            CString level = full.Left(i);
            if (!FolderExists(level) && !CreateDirectoryA(level, NULL) && GetLastError() != ERROR_ALREADY_EXISTS)
                return FALSE;
        }
    }
    return FolderExists(full);
}

BOOL DeleteTree(LPCSTR path) {
    CString folder = path;
    if (!FolderExists(folder)) return TRUE;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(Join(folder, "*"), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            if (!strcmp(fd.cFileName, ".") || !strcmp(fd.cFileName, "..")) continue;
            CString child = Join(folder, fd.cFileName);
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                // A link to a folder elsewhere is removed, never followed.
                if (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
                    RemoveDirectoryA(child);
                else
                    DeleteTree(child);
            } else {
                if (fd.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
                    SetFileAttributesA(child, fd.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY);
                DeleteFileA(child);
            }
        } while (FindNextFileA(h, &fd));
        FindClose(h);
    }
    RemoveDirectoryA(folder);
    return !FolderExists(folder);
}

CString FullPath(LPCSTR path) {
    if (!path || !*path) return CString();
    char buf[MAX_PATH * 2];
    DWORD n = GetFullPathNameA(path, sizeof buf, buf, NULL);
    if (n == 0 || n >= sizeof buf) return CString();
    CString out(buf);
    while (out.GetLength() > 3 && out[out.GetLength() - 1] == '\\') out = out.Left(out.GetLength() - 1);
    return out;
}

BOOL IsInside(LPCSTR path, LPCSTR folder) {
    CString p = FullPath(path), f = FullPath(folder);
    if (p.IsEmpty() || f.IsEmpty()) return FALSE;
    if (f[f.GetLength() - 1] != '\\') f += '\\';
    if (p.GetLength() <= f.GetLength()) return FALSE;
    return p.Left(f.GetLength()).CompareNoCase(f) == 0;
}

CString ModuleFolder() {
    char buf[MAX_PATH];
    DWORD n = GetModuleFileNameA(NULL, buf, sizeof buf);
    if (n == 0 || n >= sizeof buf) return CString();
    CString path(buf, int(n));
    int slash = path.ReverseFind('\\');
    return slash > 0 ? path.Left(slash) : path;
}

BOOL IsPlainName(LPCSTR name) {
    if (!name || !*name) return FALSE;
    size_t n = strlen(name);
    if (n > 200) return FALSE;
    if (!strcmp(name, ".") || !strcmp(name, "..")) return FALSE;
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = (unsigned char)name[i];
        if (c < 32 || strchr("\\/:*?\"<>|", c)) return FALSE;
    }
    if (name[n - 1] == '.' || name[n - 1] == ' ') return FALSE;
    // Device names, with or without an extension.
    static const char* const devices[] = {"CON", "PRN", "AUX", "NUL", "COM1", "COM2", "COM3", "COM4", "COM5",
                                          "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4",
                                          "LPT5", "LPT6", "LPT7", "LPT8", "LPT9", "CONIN$", "CONOUT$"};
    CString base(name);
    int dot = base.Find('.');
    if (dot >= 0) base = base.Left(dot);
    base.TrimRight();
    for (const char* d : devices)
        if (!base.CompareNoCase(d)) return FALSE;
    return TRUE;
}

BOOL RemoveFile(LPCSTR path) {
    if (!FileExists(path)) return TRUE;
    DeleteFileA(path);
    return !FileExists(path);
}

}  // namespace qfiles
