// The main window's answers to the WM_COPYDATA queries of other processes
// of the desktop (wire/copydata_format.h): read and set the connect-method
// mask, list the open channels, list the online contacts.
//
// A request is answered only when its tag matches, its sizes agree with what
// its kind reads, and wParam is a top-level window of this desktop other
// than the main window; anything else gets 0 and no reply. The reply goes
// back with SendMessageTimeout, so a hung requester holds the window at most
// kReplyTimeout ms, and a query that arrives while a reply is out (the
// requester asking again from its handler) is refused rather than nested.
#pragma once

#include <afxwin.h>

class SContactList;

struct SCopyDataSources {
    DWORD* peerMethods = NULL;     // the program's mask; NULL: queries 1 and 2 refused
    SContactList* contacts = NULL; // NULL: no contact online
};

class CCopyDataQueries {
public:
    enum { kReplyTimeout = 2000 };

    // The handler's result for the request (lParam of WM_COPYDATA) from requester.
    LRESULT Answer(HWND self, HWND requester, const COPYDATASTRUCT* request, const SCopyDataSources& sources);

    // A window that may ask: a live top-level window (its parent the desktop).
    static BOOL IsRequester(HWND self, HWND window);

private:
    LRESULT Reply(HWND self, HWND requester, DWORD tag, const void* data, DWORD size);
    LRESULT ReplyMethods(HWND self, HWND requester, DWORD tag, const SCopyDataSources& sources);
    LRESULT ReplyChannels(HWND self, HWND requester, DWORD tag);
    LRESULT ReplyContacts(HWND self, HWND requester, DWORD tag, const SContactList* contacts);

    BOOL m_bReplying = FALSE;
};
