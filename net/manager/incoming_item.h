// What the transaction manager needs of an incoming item beyond the
// transaction base: its text (messages) and its event bits. The incoming
// classes implement it; an item without it has no text and no bits.
#pragma once

#include <winsock2.h>
#include <afx.h>

class IIncomingItem {
public:
    // The message text, NULL for kinds without one.
    virtual CString* GetItemText() { return NULL; }
    virtual void SetEventFlags(DWORD bits) = 0;
    virtual DWORD GetEventFlags() const = 0;

protected:
    ~IIncomingItem() {}
};

class STransaction;

// Where an accepted item goes: the history, an open window or the contact's
// pending events, a window of its own.
class IIncomingDelivery {
public:
    // Stores the item; it stays the caller's.
    virtual void SaveToHistory(STransaction* item) = 0;
    // Stores it (when store) and hands it to an open window or queues it; the
    // item is the receiver's from here.
    virtual void OnIncomingItem(STransaction* item, BOOL store) = 0;
    // An accepted live session (chat, voice, multimedia) gets its window;
    // TRUE: the window owns the item, FALSE: the caller deletes it.
    virtual BOOL OpenAcceptedWindow(STransaction* item) = 0;

protected:
    ~IIncomingDelivery() {}
};

// The main window as the manager reaches it.
class IManagerHost {
public:
    virtual BOOL IsExiting() = 0;
    virtual void OnConnected(BYTE wantedStatus) = 0;
    virtual void OnConnectionLost(DWORD reason) = 0;
    virtual void ShowMainWindow() = 0;

protected:
    ~IManagerHost() {}
};
