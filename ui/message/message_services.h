// What the message windows and their pages work with, handed to each in its
// constructor: the contact list (names, presence, pending items), the
// window manager (finding and cascading), the history, the own account.
// Tests build it from their own objects.
#pragma once

#include <afxwin.h>

#include <functional>

#include "windows/window_context.h"

class SContactList;
class CWndManager;
class IIncomingDelivery;
class STransaction;

struct SMessageWindowServices {
    // The contact list, the window manager, the own uid and the rest that
    // every window is given.
    SWindowContext context;
    IIncomingDelivery* history = NULL;  // SaveToHistory of a delivered send
    // The own presence status (1 online ... 4 busy); none: online.
    std::function<BYTE()> ownStatus;
    // Starts a send (the page's transaction, already owned by the page);
    // none: STransaction::Run. Tests hold sends back here.
    std::function<void(STransaction*)> startSend;
    // Shows (or creates) the compose window of uid (Reply); none: nothing.
    std::function<CDialog*(DWORD uid, int showCmd)> showMessageWindow;
    // Shows (or creates) the file-transfer window of uid; none: nothing.
    std::function<CDialog*(DWORD uid)> showFileTransfer;
    // The away/busy question (text given): TRUE for yes; none: the dialog.
    std::function<BOOL(LPCSTR text)> askAwayBusy;
    // Message boxes go through here (tests record them); none: the skinned box.
    std::function<int(HWND owner, LPCSTR text, UINT type)> messageBox;
};

// Ids the message windows and pages share.
enum {
    IDD_COMPOSE_WND = 161,
    IDD_INCOMING_WND = 163,
    IDD_TEXT_PAGE = 411,
    IDD_TEXT_PAGE_INCOMING = 416,
    IDR_EDIT_MENU = 419,
    IDR_SIZE_MENU = 132,
    IDC_UID_LINE = 1057,
    IDC_NICK_LINE = 1058,
    IDC_DATE_LINE = 1079,
    IDC_TIME_LINE = 1080,
    IDC_BODY_PLACE = 1534,
    IDC_STATUS_LINE = 1104,
    IDC_POSTPONE = 1235,
    IDC_NEXT = 1314,
    IDC_ONLY_ONLINE = 1549,
    IDC_PANEL_HINT = 1545,
    IDC_CONVERSATION = 1639,
    IDC_INPUT = 1081,
    IDC_BLOCK = 1313,
    ID_TOOL_FONT = 117,
    ID_TOOL_HISTORY = 1234,
    ID_TOOL_USER_INFO = 1069,
    ID_TOOL_FILE_TRANSFER = 1798,
    ID_MENU_COPY = 32920,
    ID_MENU_PASTE = 32921,
    ID_MENU_CUT = 32922,
    ID_MENU_SELECT_ALL = 32923,
};

// Strings of the message windows.
enum {
    IDS_MSG_CLOSE = 340,
    IDS_MSG_CANCEL = 379,
    IDS_MSG_NO_CONNECTION = 341,
    IDS_MSG_INTERRUPTED = 745,
    IDS_MSG_EMPTY = 141,
    IDS_MSG_TOO_LONG = 10343,
    IDS_MSG_TITLE_COMPOSE = 10344,
    IDS_MSG_TITLE_INCOMING = 10076,
    IDS_MSG_TITLE_FILES_TO = 10080,
    IDS_MSG_TITLE_FILES_FROM = 10075,
    IDS_MSG_TITLE_CONFERENCE_FROM = 10355,
    IDS_MSG_ACCEPT = 10435,
    IDS_MSG_UID = 10223,
    IDS_MSG_NICK = 10222,
    IDS_MSG_DATE = 10224,
    IDS_MSG_TIME = 10225,
    IDS_MSG_SYSTEM_NAME = 404,
    IDS_MSG_SYSTEM_TITLE = 377,
    IDS_MSG_BLOCK = 10434,
    IDS_MSG_UNBLOCK = 10433,
    IDS_MSG_OFFLINE = 719,
};
