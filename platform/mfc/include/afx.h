// The class library's base: strings, modules, objects, collections, files,
// exceptions, time, synchronisation and worker threads.
#pragma once

// Winsock 2 before windows.h, so that files using both get one socket API.
#include <winsock2.h>
#include <windows.h>

#include <afxstr.h>
#include <afxmodule.h>
#include <afxobj.h>
#include <afxexcept.h>
#include <afxcoll.h>
#include <afxfile.h>
#include <afxtime.h>
#include <afxmt.h>
#include <afxthread.h>
