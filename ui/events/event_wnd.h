// The program's hidden event window: turns incoming items, contacts coming
// online and the connection's changes into sounds (and the mail program for
// new mail), keeps the history small every 12 hours and sends the outbox:
// a contact's due items when he comes online or the client connects, the
// scheduled ones at the first tick of each hour.
//
// Everything runs on the user-interface thread. The clock, the sound player,
// ShellExecute and the message box go through hooks so tests can set the
// local time and see what would have been played or started.
#pragma once

#include <winsock2.h>
#include <afxwin.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <tuple>

#include "quarry.h"

class SContactList;
class SEventProps;
class SHistoryProps;
class CTextSender;
class STextMessageRequest;

// Sends one outbox item. The compose windows fill this in later; without
// them only texts go out.
class IOutboxSender {
public:
    // TRUE when the send started; done(status) then comes exactly once, on
    // the user-interface thread, when it completed. FALSE: nothing started,
    // done never comes.
    virtual BOOL SendOutboxItem(const OutboxItem& item, std::function<void(DWORD status)> done) = 0;

protected:
    ~IOutboxSender() {}
};

// Texts of the outbox through the windowless text sender; other kinds
// through their windows where there is an opener for them.
class CTextOutboxSender final : public IOutboxSender {
public:
    // The own uid is asked at each send. The sender's completion callback
    // is this object's while it lives.
    CTextOutboxSender(CTextSender* sender, std::function<DWORD()> ownUid);
    ~CTextOutboxSender();
    BOOL SendOutboxItem(const OutboxItem& item, std::function<void(DWORD status)> done) override;
    // Kinds other than texts: the item's window opened with a copy of it
    // (TRUE when it opened); the outbox's own item is done then. None: they wait.
    std::function<BOOL(const OutboxItem&)> m_OpenWindow;

private:
    CTextSender* m_pSender;
    std::function<DWORD()> m_OwnUid;
    std::function<void(STextMessageRequest*, DWORD)> m_Previous;
    std::map<STextMessageRequest*, std::function<void(DWORD)>> m_Waiting;
};


// The event played for an incoming item of kind from uid.
int SoundEventForKind(DWORD uid, WORD kind);

// The mail program from the default value of "mailto\shell\open\command":
// trailing blanks trimmed, quotes removed, lower-cased, cut after the first
// ".exe"; parameters "-mail" for one program that wants them. The
// environment is not expanded here.
void ParseMailCommand(const CString& command, CString* program, CString* params);

class CEventWnd : public CWnd {
public:
    enum { kHistoryTimer = 1, kOutboxTimer = 2 };
    enum : UINT { kHistoryPeriodMs = 43200000, kOutboxPeriodMs = 60000 };
    // Outbox kinds in the order they are sent.
    static const WORD kOutboxKinds[7];

    struct Hooks {
        // Local time.
        std::function<void(SYSTEMTIME*)> clock;
        // Plays event of list; the list is the sender's own or the global one.
        std::function<BOOL(const SSoundEventList* list, int event)> playSound;
        // ShellExecute's result (above 32: started).
        std::function<HINSTANCE(LPCSTR verb, LPCSTR file, LPCSTR params, int show)> shellExecute;
        std::function<int(LPCSTR text, LPCSTR caption, UINT type)> messageBox;
        // The default value of HKCR "mailto\shell\open\command"; FALSE when
        // the key cannot be opened.
        std::function<BOOL(CString* value)> mailCommand;
        // Shows the main window normally (nothing while there is none).
        std::function<void()> showMainWindow;
    };

    // None is owned; each outlives the window. ownStatus gives the own
    // presence status (STATUS_OFFLINE: no hourly pass).
    CEventWnd(SContactList* contacts, const SEventProps* events, const SHistoryProps* history,
              std::function<BYTE()> ownStatus);
    ~CEventWnd() override;

    // Hidden, disabled pop-up; starts the timers and runs the history
    // maintenance once.
    BOOL CreateEventWindow();

    void SetHooks(const Hooks& hooks);
    // NULL: no outbox item is sent.
    void SetOutboxSender(IOutboxSender* sender) { m_pOutbox = sender; }

    // The due items of uid: next-online ones and once-items whose time has come.
    void DeliverOutbox(DWORD uid);
    // What timer 2 does: the hourly pass at the first tick of a new hour
    // while the own status is not offline.
    void OnOutboxTick();
    void RunHourlyPass();
    void RunHistoryMaintenance();

    // Sends started and not yet completed.
    int GetRunningSends() const { return (int)m_Running.size(); }

protected:
    afx_msg int OnCreate(LPCREATESTRUCT cs);
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg LRESULT OnIncomingEvent(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnContactStatus(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnConnectionState(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    typedef std::tuple<DWORD, WORD, DWORD> ItemKey;  // uid, kind, id

    void Now(SYSTEMTIME* st) const;
    void PlayFor(DWORD uid, int event);
    void StartMailProgram();
    // Starts item unless a send of it runs; once-items leave the outbox
    // when their send completed with TX_OK (the hourly pass takes the
    // item's transfer files with it).
    void SendItem(const OutboxItem& item, BOOL removeWhenDone, BOOL withFiles);
    void OnItemDone(ItemKey key, BOOL removeWhenDone, BOOL withFiles, DWORD status);
    BOOL IsContactOnline(DWORD uid) const;

    SContactList* m_pContacts;
    const SEventProps* m_pEvents;
    const SHistoryProps* m_pHistory;
    std::function<BYTE()> m_OwnStatus;
    IOutboxSender* m_pOutbox;
    Hooks m_Hooks;
    std::set<ItemKey> m_Running;
    // The hour (local, as yyyymmddhh) the last hourly pass ran in.
    DWORD m_dwLastPassHour;
    // Completions that come after the window went away find this cleared.
    std::shared_ptr<BOOL> m_pAlive;
};

// Schedule fields made valid against now (see DeliverOutbox): year outside
// 1970..2038, month 0 or above 12, day 0 or above 31, weekday 0 or above 7,
// hour above 23 take now's value. Weekday 1 is Sunday.
struct SOutboxSchedule {
    WORD year, month, weekDay, day, hour, minute;
};
SOutboxSchedule ValidSchedule(const OutboxItem& item, const SYSTEMTIME& now);
// Whether a once-item's date and time have come.
BOOL IsScheduleDue(const SOutboxSchedule& s, const SYSTEMTIME& now);
