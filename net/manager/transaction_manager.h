// The hidden window that owns what arrives without an owner window: the
// accepted peer channels while their handshake runs, the transactions the
// incoming factory builds from them and from server pushes, and the system
// items waiting for the user. It receives their completions, decides what
// becomes of each item, forwards the session's state to the main window and
// runs the mail-check timer.
//
// The entry list is guarded by the transaction lock (LockTransactions), which
// is taken before the server session's mutex; the session calls the sink
// after releasing its mutex.
#pragma once

#include <winsock2.h>
#include <afxwin.h>

#include <functional>
#include <list>
#include <memory>

#include <quarry_records.h>

#include "directory/system_items.h"
#include "manager/incoming_factory.h"
#include "manager/archive_notice.h"
#include "manager/incoming_item.h"
#include "manager/manager_messages.h"
#include "session/session_messages.h"
#include "session/session_sink.h"
#include "wire/request_bodies.h"

class SNetChannel;
class STcpChannel;
class IPeerDirectory;

struct STransactionManagerConfig {
    std::function<DWORD()> sessionState;    // the server session's m_State; empty: 0
    std::function<BYTE()> wantedStatus;     // the session's wanted presence status
    std::function<DWORD()> eventProps;      // the global event settings word
    IManagerHost* host = NULL;              // the main window
    IIncomingDelivery* delivery = NULL;     // history, windows, pending events
    ISenderFilter* filter = NULL;           // ignore list and event policy
    HWND eventWnd = NULL;                   // receives WM_INCOMING_EVENT
    DWORD ownUid = 0;
    IPeerDirectory* contacts = NULL;        // takes status lists and user details
    std::function<void(const char*)> logLine;   // to the start-up log (which writes only when open)
};

class CTransactionManager : public CWnd, public ISessionPushSink, public ISystemItems {
public:
    CTransactionManager();
    ~CTransactionManager() override;

    void Configure(const STransactionManagerConfig& config);
    // The main window, once it exists (NULL again before it goes).
    void SetHost(IManagerHost* host) { m_Config.host = host; }
    // The hidden, disabled window; the factory's owner from then on.
    BOOL CreateManagerWindow();

    SIncomingFactory& Factory() { return m_Factory; }

    // Both given: the entry of the channel gets the transaction (which owns
    // the channel now); nothing when that entry is gone. One given: a new entry.
    // FALSE when nothing was registered.
    BOOL Register(SNetChannel* channel, STransaction* transaction);
    BOOL RemoveByChannel(SNetChannel* channel, BOOL deleteIt);
    // A failing worker gives its channel up before it posts WM_INCOMING_FAILED;
    // that message deletes only a channel given up so. FALSE when not listed.
    BOOL MarkChannelFailed(SNetChannel* channel);
    BOOL RemoveByTransaction(STransaction* transaction, BOOL deleteIt);
    void CancelAllChannels();
    void AbortAll();
    BOOL IsIdle();
    int GetEntryCount();

    // The factory with this manager's window as owner.
    BOOL CreateIncomingTransaction(STransaction** out, WORD code, SNetChannel* channel, CryptoKey* sendKey,
                                   CryptoKey* receiveKey, DWORD uid);

    void StartMailTimer(UINT intervalMs);
    void StopMailTimer();
    // Called on timer 5 while no check runs and the mail-check page is closed
    // (g_MailCheckFlags bits 1 and 2); starts a full check.
    std::function<void()> m_MailCheckHook;
    // Conferences (their windows fill these; until then pushes for a window
    // are dropped, the logout names none and nothing is restored).
    // The open conference window of that id, or NULL.
    std::function<HWND(const CONF_ID&)> m_FindConferenceWindow;
    // The ids of the open conference windows, at most max; the count. Runs
    // on the session's sending thread (the logout): takes no lock that the
    // user-interface thread holds while it waits for the session.
    std::function<int(CONF_ID* ids, int max)> m_CollectConferenceIds;
    // Called when the session comes online after being offline: the stored
    // conferences get their windows.
    std::function<void()> m_RestoreConferenceWindows;

    // Gets an accepted connection's worker going (the worker registers the
    // channel); TRUE when it took the channel (and will call IncomingDone),
    // FALSE to have it closed. Runs on the accept thread: takes no lock.
    std::function<BOOL(STcpChannel*)> m_AcceptHook;
    // Relayed streams (a call-back 52, a relay wait 61) go here when set,
    // instead of straight to a worker (a test client refuses some); called
    // on this window's thread, after the pushes read before the request.
    std::function<void(WORD code, const BYTE* body, DWORD length)> m_RelayedStreamHook;
    // The server's notice about an archive file (0x441): the status, and the
    // 42-byte notice when the status is 0 (else NULL), which the hook then
    // owns and frees with delete[]. Without a hook the notice is freed here.
    std::function<void(DWORD status, BYTE* notice)> m_ArchiveNoticeHook;

    // System messages (code 12 from UIDs below 10000) and the mail item
    // (code 32) waiting for the user.
    CPtrList m_SystemItems;
    DWORD m_DisplayFlag;
    void ClearSystemItems() override;

    // ISessionPushSink (the session's reading and accept threads).
    void OnPush(WORD code, const BYTE* body, DWORD length) override;
    void OnRelayedStream(WORD code, const BYTE* body, DWORD length) override;
    BOOL OnAccepted(STcpChannel* channel) override;
    int GetOpenConferences(BYTE (*ids)[16], int max) override;

protected:
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg LRESULT OnIncomingFailed(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnReleaseTransaction(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnIncomingEvent(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnFinished(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnStatusList(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnUserDetails(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnInfoChanged(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnSessionState(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnConference(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnArchiveNotice(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnRelayedStreamPosted(WPARAM wParam, LPARAM lParam);
    void StartRelayedStream(WORD code, const BYTE* body, DWORD length);
    DECLARE_MESSAGE_MAP()

private:
    struct SEntry {
        SNetChannel* channel;
        STransaction* transaction;
        BOOL failed;   // the channel's worker gave it up
    };

    // The listed transaction whose address is lParam, out of the list and
    // handed back; empty (and nothing read) for anything else. completed:
    // only once it posted its completion.
    std::unique_ptr<STransaction> TakeListed(LPARAM lParam, BOOL completed);
    void HandleIncomingEvent(DWORD status, STransaction* transaction);
    void HandleSystemMessage(STransaction* transaction);
    // A finished mail check (code 32): the one waiting mail item is
    // replaced, joined or made.
    void HandleMailResult(DWORD status, STransaction* transaction);
    POSITION FindLastMailItem();
    void PostIncomingEvent(DWORD uid, WORD code);
    DWORD EventProps() const { return m_Config.eventProps ? m_Config.eventProps() : 0; }

    std::list<SEntry> m_Entries;
    BOOL m_bSessionOnline;   // the last session state was "logged in"
    STransactionManagerConfig m_Config;
    SIncomingFactory m_Factory;
};

// "EN:" in front of a text that does not start with a two-letter layout tag and a colon.
void AddLayoutTag(CString& text);
