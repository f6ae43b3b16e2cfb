// The window half of the class library: message maps, windows, dialogs, the
// standard controls, drawing, menus and the application object.
#pragma once

#include <afx.h>
#include <afxmsgmap.h>
#include <afxgeom.h>
#include <afxgdi.h>
#include <afxmenu.h>
#include <afxwnd.h>
#include <afxdialog.h>
#include <afxctl.h>
#include <afxapp.h>
#include <afxres.h>
