// Tessel: interface texts by string id and settings below the product key.
#pragma once

#include <afx.h>

#ifdef TESSEL_BUILD
#define TESSEL_API  // exported through tessel.def
#else
#define TESSEL_API __declspec(dllimport)
#endif

// Root codes of the registry functions: a predefined key (0x80000000 ..
// 0x80000006) or the product's base key in the user's or the machine's hive.
#define REGROOT_PRODUCT_CU 0x80001001UL
#define REGROOT_PRODUCT_LM 0x80001002UL

// Texts
TESSEL_API CString GetStrByID(int id, HINSTANCE fallback = NULL);
TESSEL_API CString GetSplitedStrByID(int id, CString* second, CString* third, char separator);

// Paths below a root key (no trailing backslash)
TESSEL_API CString GetRegFullPath(int scope);
TESSEL_API CString GetRegServers();
TESSEL_API CString GetRegAccounts();
TESSEL_API CString GetRegProxy();
TESSEL_API HKEY Path2Key(const char* path, DWORD root);

// Reads: 1 when the value exists with the overload's type and fits, else 0.
TESSEL_API int ReadKey(const char* path, const char* name, int& value, DWORD root);
TESSEL_API int ReadKey(const char* path, const char* name, unsigned long& value, DWORD root);
TESSEL_API int ReadKey(const char* path, const char* name, char* buf, DWORD bufSize, DWORD root);
TESSEL_API int ReadKey(const char* path, const char* name, char* buf, DWORD bufSize, int reserved, DWORD root);
TESSEL_API int ReadKey(const char* path, const char* name, float& value, DWORD root);
TESSEL_API int ReadKey(const char* path, const char* name, double& value, DWORD root);
TESSEL_API int ReadKey(const char* path, const char* name, void* buf, DWORD bufSize, unsigned long& outSize, DWORD root);

// Writes: 1 when the value was stored; missing keys are created.
TESSEL_API int WriteKey(const char* path, const char* name, int value, DWORD root);
TESSEL_API int WriteKey(const char* path, const char* name, unsigned long value, DWORD root);
TESSEL_API int WriteKey(const char* path, const char* name, const char* text, DWORD root);
TESSEL_API int WriteKey(const char* path, const char* name, const char* text, int len, DWORD root);
TESSEL_API int WriteKey(const char* path, const char* name, void* data, DWORD len, DWORD root);
TESSEL_API int WriteKey(const char* path, const char* name, float value, DWORD root);
TESSEL_API int WriteKey(const char* path, const char* name, double value, DWORD root);

TESSEL_API int DeleteKey(const char* path, const char* name, DWORD root);

// Packed UTF-16 text and the message body
TESSEL_API int PackUnicode(WORD* src, int count, BYTE* out, int outSize);
TESSEL_API int UnpackUnicode(BYTE* in, int len, WORD* out, int outChars);
TESSEL_API int GetValidTextPostion(CString& text);
TESSEL_API CString GetAsciiText(CString& text, UINT unused);

// Small helpers
TESSEL_API int ZipCodeValidation(CString& text);
TESSEL_API int GetOSVersion();
TESSEL_API DWORD GenKey(const char* passphrase);
TESSEL_API bool IsAllowedMultyInstance();
TESSEL_API const CString GetMultyInstancePrefics();
TESSEL_API void sprint(const char* format, ...);
TESSEL_API void StartPrint();
TESSEL_API void StopPrint();
