// Versions of the program: the packed version peers and the server compare,
// and the texts of the version resource.
#pragma once

#include <afx.h>

// major << 24 | minor << 16 | build.
DWORD PackVerInfo();
DWORD PackVerInfo(DWORD major, DWORD minor, DWORD build);
// part 0 major, 1 minor, 2 build.
DWORD UnpackVerInfo(DWORD packed, int part);

// Text fields of a module's version resource (NULL: the program):
//   0 Comments, 1 CompanyName, 2 FileDescription, 3 FileVersion,
//   4 InternalName, 5 LegalCopyright, 6 LegalTrademarks, 7 OriginalFilename,
//   8 PrivateBuild, 9 ProductName, 10 ProductVersion, 11 SpecialBuild,
//   12 the protocol version ("major.minor" of PackVerInfo).
// For the program, a field its resource lacks comes from the built-in values.
CString GetVersionInfo(int index, LPCSTR module = NULL);
// The build date of the library ("YYYY-MM-DD").
CString GetBuidInfo();
// "1, 0, 1, 1" and the like become "1.0.1.1".
CString FileVersionNormalize(const CString& version);
