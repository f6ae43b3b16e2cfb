// Ids the class library gives a meaning to; usable from .rc files too.
#pragma once

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif

// The application's name (string table of the program).
#define AFX_IDS_APP_TITLE 0xE000

// Standard commands.
#define ID_HELP 0xE146
#define ID_CONTEXT_HELP 0xE145
#define ID_HELP_INDEX 0xE142
#define ID_HELP_FINDER 0xE143
#define ID_HELP_USING 0xE144
#define ID_DEFAULT_HELP 0xE147
#define ID_SEPARATOR 0
#define ID_EDIT_COPY 0xE122
#define ID_EDIT_CUT 0xE123
#define ID_EDIT_PASTE 0xE125
#define ID_EDIT_SELECT_ALL 0xE12A
#define ID_EDIT_UNDO 0xE12B
#define ID_APP_EXIT 0xE141
#define ID_APP_ABOUT 0xE140

// Child window ids of control bars.
#define AFX_IDW_TOOLBAR 0xE800
#define AFX_IDW_STATUS_BAR 0xE801
