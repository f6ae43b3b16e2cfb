// The commands of the main window's menus (menu 228), shared by the menu
// template and the code that handles them.
#pragma once

#define IDR_MAIN_MENUS 228

// Submenus of menu 228, by position.
#define MENU_GENERAL 0
#define MENU_MAIN 1
#define MENU_CONTACT 2
#define MENU_TRAY 3
#define MENU_GROUP 4
#define MENU_OUTSIDER 5
#define MENU_STATUS 6

// Main menu (the main-menu button).
#define ID_MAIN_ADD_CONTACT 32781
#define ID_MAIN_USER_SEARCH 32780
#define ID_MAIN_IGNORE_LIST 32934
#define ID_MAIN_MY_INFO 32776
#define ID_MAIN_HISTORY 32777
#define ID_MAIN_HISTORY_EXPORT 32881
#define ID_MAIN_HISTORY_IMPORT 32882
#define ID_MAIN_OUTBOX 32778
#define ID_MAIN_ADDRESS_BOOK 32779
#define ID_MAIN_CONFERENCE 32924
#define ID_MAIN_OPTIONS 32782
#define ID_MAIN_ARCHIVE 32946
#define ID_MAIN_SHARING 32945
#define ID_MAIN_SAVE_KEY_FILE 32784
#define ID_MAIN_KEY_FILE 32783
#define ID_MAIN_FEEDBACK 32845
#define ID_MAIN_ABOUT 32786
#define ID_MAIN_EXIT 32787
#define ID_MAIN_EXPORT_CONTACTS 32833  // no menu item
#define ID_MAIN_IMPORT_CONTACTS 32834  // no menu item
#define ID_MAIN_FILTERS 32847          // no menu item

// Status menu, also the tray menu's status items.
#define ID_STATUS_ONLINE 32856
#define ID_STATUS_OFFLINE 32857
#define ID_STATUS_BUSY 32858

// Tray menu.
#define ID_TRAY_RESTORE 32805
#define ID_TRAY_MINIMIZE 32807
#define ID_TRAY_EXIT 32808

// General menu (a contact item without text).
#define ID_GENERAL_NEW_GROUP 32798
#define ID_GENERAL_HISTORY 32799
#define ID_GENERAL_OUTBOX 32812
#define ID_GENERAL_ADDRESS_BOOK 32800
#define ID_GENERAL_USER_SEARCH 32801
#define ID_GENERAL_ADD_CONTACT 32802

// Contact menu.
#define ID_CONTACT_MESSAGE 32789
#define ID_CONTACT_CHAT 32790
#define ID_CONTACT_VOICE_MESSAGE 32844
#define ID_CONTACT_VOICE_CHAT 32832
#define ID_CONTACT_FILE_TRANSFER 32791
#define ID_CONTACT_DEAL 32846
#define ID_CONTACT_EMAIL 32792
#define ID_CONTACT_DELETE 32793
#define ID_CONTACT_RENAME 32831
#define ID_CONTACT_USER_INFO 32794
#define ID_CONTACT_SETTINGS 32830
#define ID_CONTACT_HISTORY 32795
#define ID_CONTACT_OUTBOX 32836
#define ID_CONTACT_RECEIVED_FILES 32796
#define ID_CONTACT_MULTIMEDIA_CHAT 32932  // inserted at run time
#define ID_CONTACT_BLOCK 32797            // appended at run time
#define ID_CONTACT_HISTORY_ALIAS 32827    // no menu item
#define ID_CONTACT_OUTBOX_ALIAS 32828     // no menu item
#define ID_MOVE_TO_GROUP_FIRST 36863      // + the group's index

// Group menu.
#define ID_GROUP_DELETE 32814
#define ID_GROUP_RENAME 32815
#define ID_GROUP_NEW 32816
#define ID_GROUP_SORT 32835

// Menu of a sender outside the list.
#define ID_OUTSIDER_MESSAGE 32822
#define ID_OUTSIDER_ADD_CONTACT 32823
#define ID_OUTSIDER_ADD_ADDRESS_BOOK 32824
#define ID_OUTSIDER_DELETE 32825
#define ID_OUTSIDER_USER_INFO 32826
