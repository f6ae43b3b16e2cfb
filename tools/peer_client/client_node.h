// One client as the program builds it, without its windows: the account
// that the registry and the local database of this prefix hold, its keys,
// the contact list loaded from the database, the transaction manager with
// its window, the server session with its listeners, and the accepting
// side of peer connections. It starts through the application object's own
// steps and the program's wiring; only the windows are this node's. What it sees goes to an event file:
//   session online status=S listen=A:P | session lost reason=R
//   done code=C status=S uid=U        (a completion the manager received)
//   incoming failed                   (an accepted connection was dropped)
//   view status uid=U status=S | view add uid=U image=I | view remove uid=U
//   item code=C uid=U history=H       (an item queued for the user; H its history id)
//   text uid=U time=T text=X          (and, for a text, what it says)
//   unread code=C uid=U history=H     (an unread item of the history queued at the start)
//   unread-says uid=U time=T text=X
//   history code=C uid=U out=O id=H   (a sent item the program stored in the history)
//   sound event=E                     (what the program's event window played)
//   refused direct                    (a connection refused by the test switch)
//   refused call-back                 (a call-back request ignored by the other switch)
// The items go through the program's own delivery (the contact list stores
// and queues them) and its own event window (sounds, the outbox); the node
// only watches.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <functional>
#include <string>

#include "app/program_objects.h"
#include "app/vantry_app.h"
#include "contacts/contact_list.h"
#include "contacts/null_contact_view.h"
#include "manager/transaction_manager.h"
#include "session/server_session.h"

#include "event_file.h"

class CTextSender;

class SClientNode : public IManagerHost, public IIncomingDelivery, public SNullContactListView {
public:
    explicit SClientNode(SEventFile& log);
    ~SClientNode();
    SClientNode(const SClientNode&) = delete;
    SClientNode& operator=(const SClientNode&) = delete;

    // Libraries, account, keys, contact list, manager and session; FALSE
    // with the reason in error.
    BOOL Start(std::string* error);

    void SetStatus(BYTE status);
    // Pumps messages until done() holds or ms pass; TRUE when it held.
    BOOL Pump(DWORD ms, const std::function<bool()>& done);
    // Logs out and waits (bounded) until the session and the manager are idle.
    void Stop();

    BOOL IsOnline() const { return m_bOnline; }
    DWORD Uid() const { return m_Uid; }
    BYTE PeerStatus(DWORD uid) const;
    DWORD PeerConnectState(DWORD uid) const;
    // The peer's network record as the contact list holds it, for the log.
    CString DescribePeer(DWORD uid) const;
    HWND Wnd() const { return m_hWnd; }
    // The program's sender of texts without a window (NULL before Start).
    CTextSender* TextSender() { return m_App.Wiring().TextSender(); }
    // The program's transaction manager (NULL before Start).
    CTransactionManager* Manager() { return m_App.Wiring().Manager(); }
    // The connect methods this client's races may use (bits 1, 2, 4, 8).
    void SetPeerMethods(DWORD mask) { m_App.m_PeerMethods = mask; }

    // Direct connections on the listeners are closed at once while set, as
    // if the listeners were where nothing can reach them; connections this
    // client makes (call-back, relay) are not touched.
    void RefuseDirect(BOOL refuse) { m_bRefuseDirect = refuse; }
    // The server's call-back requests (connect to the asking peer) are
    // ignored while set: with direct connections refused too, only the
    // relay reaches this client.
    void RefuseCallBack(BOOL refuse) { m_bRefuseCallBack = refuse; }

    // Messages to this node's own window (completions of outgoing work).
    std::function<void(const MSG&)> m_OnOwnMessage;
    // An item the program's delivery has just stored and queued (this thread).
    std::function<void(STransaction*)> m_OnItem;

    // IManagerHost
    BOOL IsExiting() override { return m_bStopping; }
    void OnConnected(BYTE wantedStatus) override;
    void OnConnectionLost(DWORD reason) override;
    void ShowMainWindow() override {}

    // IIncomingDelivery: the program's contact list does the work; the
    // node notes what it stored.
    void SaveToHistory(STransaction* item) override;
    void OnIncomingItem(STransaction* item, BOOL store) override;
    BOOL OpenAcceptedWindow(STransaction* item) override;

    // SContactListView: every change is noted.
    HTREEITEM AddContact(LPCSTR name, LPCSTR group, int image, DWORD uid) override;
    void RemoveContact(DWORD uid, LPCSTR group, BOOL dropEvents) override;
    void UpdateStatus(DWORD uid, BYTE status, LPCSTR group) override;
    void ShowEventIcon(WORD kind, DWORD uid, LPCSTR) override;

private:
    // The program's application object with this node for its windows; its
    // messages go to the event file instead of a message box.
    class SNodeApp : public CVantryClientApp {
    public:
        explicit SNodeApp(SClientNode& node) : m_Node(node) {}
        int ShowMessageBox(LPCSTR text, LPCSTR caption, UINT type, HWND owner) override;
        SProgramHosts ProgramHosts() override;
        std::string m_LastMessage;

    private:
        SClientNode& m_Node;
    };

    static LRESULT CALLBACK WndProc(HWND, UINT, WPARAM, LPARAM);
    void Note(const MSG& m);
    BOOL Accept(STcpChannel* channel);

    SEventFile& m_Log;
    // The manager and the session as the program's static objects, built
    // before the application object and destroyed after it.
    CTransactionManager m_Manager;
    SServerSession m_Session;
    SProgramObjects m_Objects;
    SNodeApp m_App;
    std::function<BOOL(STcpChannel*)> m_PeerAccept;   // the program's accepting worker
    HWND m_hWnd;
    HWND m_hEventWnd;     // the program's event window
    BOOL m_bLoading;      // the list is being loaded: queued items come from the history
    DWORD m_Uid;
    BOOL m_bStarted;
    BOOL m_bLayers;
    volatile BOOL m_bOnline;
    volatile BOOL m_bStopping;
    volatile BOOL m_bRefuseDirect;
    volatile BOOL m_bRefuseCallBack = FALSE;
};
