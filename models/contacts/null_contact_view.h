// A contact-list view that shows nothing and shows every user: clients
// without windows (and tests) derive from it and override what they note.
#pragma once

#include "contacts/contact_list_view.h"

class SNullContactListView : public SContactListView {
public:
    HTREEITEM AddContact(LPCSTR, LPCSTR, int, DWORD) override { return NULL; }
    int GetViewMode() override { return VIEW_ALL_USERS; }
    void RemoveContact(DWORD, LPCSTR, BOOL) override {}
    void SelectContact(LPCSTR, DWORD) override {}
    void SetContactText(LPCSTR, LPCSTR, DWORD) override {}
    HTREEITEM MoveContact(DWORD, LPCSTR, LPCSTR) override { return NULL; }
    void UpdateStatus(DWORD, BYTE, LPCSTR) override {}
    HTREEITEM AddGroup(LPCSTR) override { return NULL; }
    void RemoveGroup(LPCSTR) override {}
    void ExpandGroup(LPCSTR) override {}
    void RenameGroup(LPCSTR, LPCSTR) override {}
    void RemoveAll() override {}
    void CloseUserInfo(DWORD) override {}
    void ClearEventIcon(DWORD, WORD) override {}
    void ShowEventIcon(WORD, DWORD, LPCSTR) override {}
};
