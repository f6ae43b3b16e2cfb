// The tree that mirrors the contact-list model. The main window implements
// it; the model calls it on the user-interface thread only.
#pragma once

#include <windows.h>
#include <commctrl.h>

// Images of a contact's node.
enum ContactImage { IMAGE_ONLINE = 1, IMAGE_OFFLINE = 2, IMAGE_BUSY = 3, IMAGE_AWAY = 4 };

// View modes.
enum { VIEW_ONLINE_ONLY = 1, VIEW_ALL_USERS = 2 };

class SContactListView {
public:
    virtual HTREEITEM AddContact(LPCSTR name, LPCSTR group, int image, DWORD uid) = 0;
    virtual int GetViewMode() = 0;
    virtual void RemoveContact(DWORD uid, LPCSTR group, BOOL dropEvents) = 0;
    virtual void SelectContact(LPCSTR group, DWORD uid) = 0;
    virtual void SetContactText(LPCSTR text, LPCSTR group, DWORD uid) = 0;
    virtual HTREEITEM MoveContact(DWORD uid, LPCSTR newGroup, LPCSTR oldGroup) = 0;
    virtual void UpdateStatus(DWORD uid, BYTE status, LPCSTR group) = 0;
    virtual HTREEITEM AddGroup(LPCSTR name) = 0;
    virtual void RemoveGroup(LPCSTR name) = 0;
    virtual void ExpandGroup(LPCSTR name) = 0;
    virtual void RenameGroup(LPCSTR newName, LPCSTR oldName) = 0;
    // Empties the tree and the event marks.
    virtual void RemoveAll() = 0;
    virtual void CloseUserInfo(DWORD uid) = 0;
    virtual void ClearEventIcon(DWORD uid, WORD kind) = 0;
    // Marks a waiting item on the contact.
    virtual void ShowEventIcon(WORD kind, DWORD uid, LPCSTR group) = 0;

protected:
    ~SContactListView() {}
};
