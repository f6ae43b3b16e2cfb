// Ids the file-transfer page's template and its code share.
#pragma once

#define IDD_FILE_TRANSFER_PAGE 753
#define IDB_FILE_TOOLS 417
#define IDI_FILE_FOLDER 749
#define IDI_FILE_GENERIC 751
#define IDI_FILE_SPARE 753

#define IDC_FILE_TREE 1158
#define IDC_FILE_LIST 1172
#define IDC_FILE_DESCRIPTION 1458
#define IDC_FILE_SAVE_LABEL 1833
#define IDC_FILE_FOLDER 1832
#define IDC_FILE_BROWSE 1313
#define IDC_FILE_PROGRESS 1797
#define IDC_FILE_STATUS 1490
#define IDC_FILE_TOOLBAR 1799

// The file tool bar's commands.
#define ID_FILE_ADD 1000
#define ID_FILE_REMOVE 1001
#define ID_FILE_REMOVE_ALL 1002
#define ID_FILE_UP 1003
#define ID_FILE_NEW_FOLDER 1004
#define ID_FILE_PASTE 1005
