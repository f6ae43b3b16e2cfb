// CConversationWindows: opens the message windows of contacts and hands
// texts to the ones that are open. The main window asks it to open a
// contact (a double click, Enter); the contact list gives it every text
// (IConversationWindows) and queues what it does not take. The windows it
// opens register with the window manager and are found through it.
// User-interface thread only.
#pragma once

#include <afxwin.h>

#include "contacts/conversation_port.h"
#include "message/message_services.h"

class CMessageWnd;
class STransaction;

class CConversationWindows : public IConversationWindows {
public:
    explicit CConversationWindows(const SMessageWindowServices& services);
    ~CConversationWindows();
    CConversationWindows(const CConversationWindows&) = delete;
    CConversationWindows& operator=(const CConversationWindows&) = delete;

    BOOL AppendToOpenWindow(STransaction* item) override;
    // A new compose window takes the waiting texts; shown minimised without
    // the focus (and flashing) when another of the windows is active.
    void OpenWaitingTexts(DWORD uid) override;
    BOOL OpenOutboxItem(const OutboxItem& item) override;
    // An automatically accepted chat goes straight to its window.
    BOOL OpenAcceptedSession(STransaction* item) override;
    // The contact's window of a session kind to start (31 a chat, 33 a set
    // of files): activated when open, else created.
    CDialog* OpenContactWindow(DWORD uid, WORD kind);

    // The compose window of uid: activated when open, else created when
    // ConfirmAwayBusy agrees.
    CDialog* ShowMessageWindow(DWORD uid, int showCmd);
    // The file-transfer window of uid (a set to send): activated when open, else created.
    CDialog* ShowFileTransfer(DWORD uid);
    // TRUE unless uid is away or busy and the user, asked, says no; asked
    // while "Prefs" / "WarningAB" is 0 (a missing value is written as 0,
    // and that first time nothing is asked).
    BOOL ConfirmAwayBusy(DWORD uid);
    // The oldest waiting text of uid in an incoming window; TRUE when
    // nothing (that a window here shows) was waiting.
    BOOL OpenNextPendingItem(DWORD uid, CWnd* parent);
    // The item (owned from here) in an incoming window.
    CMessageWnd* OpenIncoming(STransaction* item, CWnd* parent);
    // What the user's opening of a contact does: the next waiting item, or
    // else the contact's compose window, activated.
    CDialog* OpenContact(DWORD uid, CWnd* parent);

    const SMessageWindowServices& Services() const { return m_services; }

private:
    STransaction* PeekPending(DWORD uid) const;

    SMessageWindowServices m_services;
};
