// File-system helpers of the stores.
#pragma once

#include <afx.h>

namespace qfiles {

BOOL FileExists(LPCSTR path);
BOOL FolderExists(LPCSTR path);
CString Join(const CString& folder, LPCSTR name);
// Every missing level; TRUE when the folder exists afterwards.
BOOL MakeFolders(LPCSTR path);
// The folder and everything in it; TRUE when it is gone afterwards.
BOOL DeleteTree(LPCSTR path);
// TRUE when path names something strictly inside folder (after making both
// full paths; comparison without case).
BOOL IsInside(LPCSTR path, LPCSTR folder);
CString FullPath(LPCSTR path);
// The folder of the running program.
CString ModuleFolder();
// A name that may be one file or folder name: no separators, no drive, not
// "." or "..", no trailing dot or blank, no reserved device name, no control
// characters.
BOOL IsPlainName(LPCSTR name);
// Deletes a file that may be missing; FALSE only when it exists afterwards.
BOOL RemoveFile(LPCSTR path);

}  // namespace qfiles
