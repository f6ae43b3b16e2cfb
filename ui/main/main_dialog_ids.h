// Numbers the main window's template and its code share.
#pragma once

#define IDD_MAIN_WINDOW 285

// The tool column, top to bottom, with its frame and toggle.
#define IDC_FILE_TRANSFER_BUTTON 1015
#define IDC_VOICE_CHAT_BUTTON 1022
#define IDC_MULTIMEDIA_BUTTON 1008
#define IDC_ARCHIVE_BUTTON 1314
#define IDC_CONFERENCE_BUTTON 1313
#define IDC_HISTORY_BUTTON 1330
#define IDC_SEARCH_BUTTON 1009
#define IDC_TOOL_FRAME 1779
#define IDC_TOOL_COLUMN_TOGGLE 1774

// The list area.
#define IDC_VIEW_TOGGLE 1773
#define IDC_BANNER 1788
#define IDC_CONTACT_TREE 1482

// The bottom rows.
#define IDC_FRAME_LEFT 1789
#define IDC_FRAME_BEFORE_STATUS 1786
#define IDC_STATUS_BUTTON 1331
#define IDC_FRAME_AFTER_STATUS 1785
#define IDC_MAIN_MENU_BUTTON 1007
#define IDC_FRAME_LINE 1791
#define IDC_CONNECTION_TEXT 1514
#define IDC_SYSTEM_LABEL 1544
#define IDC_FRAME_RIGHT 1790
