// Numbers the history window, the item viewer and their template share.
#pragma once

// Templates.
#define IDD_HISTORY 170
#define IDD_OUTBOX 224   // the outbox's window id; it uses the history template
#define IDD_VIEW_MESSAGE 415

// The history window's controls.
#define IDC_HISTORY_TREE 1482
#define IDC_HISTORY_LIST 1353

// The viewer's controls.
#define IDC_VIEW_NEXT 1647
#define IDC_VIEW_BACK 1648
#define IDC_VIEW_UID 1057
#define IDC_VIEW_NICK 1058
#define IDC_VIEW_DATE 1079
#define IDC_VIEW_TIME 1080
#define IDC_VIEW_LABEL 1458
#define IDC_VIEW_TEXT 1081
#define IDC_VIEW_EXTRA 1534   // the files of a transfer
