// Ids shared by the contact dialogs' templates and their code.
#pragma once

#define IDD_ADD_CONTACT 191
#define IDD_ADDRESS_BOOK 194
#define IDD_ADD_TO_ADDRESS_BOOK 199
#define IDD_DELETE_GROUP 154
#define IDD_DELETE_CONTACT 176
#define IDD_IGNORE 294
#define IDD_IGNORE_FILTER 506
#define IDD_IGNORE_LIST 505
#define IDD_CONTACT_LIST_FILE 240

// Shared by several templates.
#define IDC_CD_STATUS 1100
#define IDC_CD_BUSY 1315

// Add contact (191).
#define IDC_AC_UID 1260
#define IDC_AC_INTO_GROUP 1249
#define IDC_AC_GROUP 1247
#define IDC_AC_NEW_GROUP 1248
#define IDC_AC_NEW_GROUP_NAME 1250
#define IDC_AC_UID_LABEL 1261

// Address book (194) and ignore list (505).
#define IDC_CD_LIST 1353

// Add to address book (199).
#define IDC_AB_UID 1792
#define IDC_AB_FIRST 1793
#define IDC_AB_LAST 1794
#define IDC_AB_NICK 1795
#define IDC_AB_EMAIL 1796
#define IDC_AB_LABELS 1797

// Delete group (154).
#define IDC_DG_MOVE 1084
#define IDC_DG_TARGET 1251

// Block dialog (294) and the filter dialog (506).
#define IDC_IG_UID 1057
#define IDC_IG_STATUS_TEXT 1703
#define IDC_IG_MESSAGES_TEXT 1684
#define IDC_IG_FILTER_TEXT 1701

// Ignore list (505).
#define IDC_IL_FILTER 1313
#define IDC_IL_ADD 1702
#define IDC_IL_UNBLOCK 1315
#define IDC_IL_NOTE 1704

// Contact-list file (240).
#define IDC_LF_PATH 1410
#define IDC_LF_CHOOSE 1313
#define IDC_LF_STATUS 1066
#define IDC_LF_LABEL 1411
