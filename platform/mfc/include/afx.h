// The class library's base: strings, modules, objects, collections, files,
// exceptions, time, synchronisation and worker threads.
#pragma once

#include <windows.h>
#include <afxstr.h>
#include <afxmodule.h>
#if __has_include(<afxobj.h>)
#include <afxobj.h>
#endif
#if __has_include(<afxexcept.h>)
#include <afxexcept.h>
#endif
#if __has_include(<afxcoll.h>)
#include <afxcoll.h>
#endif
#if __has_include(<afxfile.h>)
#include <afxfile.h>
#endif
#if __has_include(<afxtime.h>)
#include <afxtime.h>
#endif
#if __has_include(<afxmt.h>)
#include <afxmt.h>
#endif
#if __has_include(<afxthread.h>)
#include <afxthread.h>
#endif
