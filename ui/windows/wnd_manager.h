// CWndManager: the registry of the program's modeless windows. It finds an
// open window by template id, UID and kind, activates it instead of a second
// copy, cascades new windows of one kind, broadcasts a few notices to all of
// them, and is a hidden window of its own that takes the server's upgrade
// notice. User-interface thread only.
#pragma once

#include <afxwin.h>

#include <functional>
#include <memory>
#include <vector>

#include "dialog_registry.h"
#include "windows/window_context.h"

class SContactList;
class CPtrArray;
class STransaction;
class UserInfo;

struct SWndRecord {
    CDialog* dialog;
    DWORD uid;
    WORD kind;
};

class CWndManager : public CWnd, public CDialogRegistry {
public:
    enum { kCascadeStep = 25, IDD_UPGRADE = 382 };
    static constexpr DWORD kRemindSeconds = 604800;  // 7 days of "Upgrade_Remind"

    CWndManager();
    ~CWndManager() override;

    // The hidden, disabled window (start-up step 24).
    BOOL CreateManagerWindow();

    int RegisterWindow(CDialog* dialog, DWORD uid, WORD kind);
    void UnregisterWindow(CDialog* dialog) override;
    BOOL IsRegistered(const CDialog* dialog) const;
    CDialog* FindDialog(UINT templateId, DWORD uid = 0, WORD kind = 0) const;
    CDialog* ActivateDialog(UINT templateId, DWORD uid = 0, WORD kind = 0);
    CDialog* GetActiveDialog() const;
    void CloseAll();
    void SendConnectionState(UINT templateId, WPARAM state);
    void NotifyPictureChanged(DWORD uid, const char* path);
    // Destroys every registered window (the exit, and the destructor).
    void DestroyAll();

    // The event history (events TRUE, window 170) or the outbox (224): the
    // open one is activated, else one is made on the desktop; then it
    // shows uid and kind (0: no user, no kind).
    CDialog* ShowHistory(BOOL events, DWORD uid, DWORD kind);
    // The contact dialogs (ui/contacts/contact_windows.cpp): the open one
    // activated, else one made on the desktop (or under parent) with
    // what m_WindowContext gives; NULL when none could be made or it was refused.
    CDialog* ShowAddContact(DWORD uid);
    CDialog* ShowAddressBook();
    CDialog* ShowAddToAddressBook(DWORD uid, LPCSTR first, LPCSTR last, LPCSTR nick, LPCSTR email);
    CDialog* ShowDeleteUser(DWORD uid, BOOL fromAddressBook, CWnd* parent);
    CDialog* ShowDeleteGroup(LPCSTR group);
    CDialog* ShowFilterDialog(BOOL filter, DWORD uid);
    CDialog* ShowIgnoreList();

    // A history item was stored: the open event history takes its user and kind.
    void HistoryItemStored(DWORD uid, WORD kind);
    // The contact list the windows it makes show names from.
    SContactList* m_pContacts = NULL;
    // The compose window of uid, opened or activated, for the windows made
    // here (the history viewer's Message); the conversation windows set it
    // while they exist.
    std::function<CDialog*(DWORD uid)> m_ShowMessageWindow;
    // The same for his contact window of a kind (31 chat) and his file transfer.
    std::function<CDialog*(DWORD uid, WORD kind)> m_OpenContactWindow;
    std::function<CDialog*(DWORD uid)> m_ShowFileTransfer;

    // The user search (window 143), with the criteria of an earlier search
    // (taken over) or none; an open one is activated.
    CDialog* ShowUserSearch(CPtrArray* criteria);
    // The details of uid (window 162) on tab 0 General .. 4 Comment; an
    // open window of uid is activated and shows that tab.
    CDialog* ShowUserInfo(DWORD uid, int tab);
    // What the windows made here are given (the program's window context).
    std::function<SWindowContext()> m_WindowContext;
    // What m_WindowContext gives, with this manager as the windows and its
    // contact list where the context has none.
    SWindowContext DialogContext();
    // The own-info update (code 16) for the own details window, not started;
    // empty: the request to the server. Tests give their own.
    std::function<std::unique_ptr<STransaction>(HWND owner, const UserInfo& record)> m_MakeOwnInfoUpdate;

    int Count() const { return (int)m_Records.size(); }
    const std::vector<SWndRecord>& Records() const { return m_Records; }
    // The template id the records are searched by.
    static UINT TemplateOf(const CDialog* dialog);

    // What an upgrade notice leads to until the upgrade dialog exists: a
    // line in the log. Tests count with these.
    std::function<void(const char* url, DWORD size)> m_ShowUpgrade;
    std::function<void(const char* line)> m_Log;
    void (*m_pfnFreeUrl)(void*);
    int m_nUpgradeNotices;  // notices taken
    // The clock of the 7-day rule (seconds since 1970).
    DWORD (*m_pfnNow)();

protected:
    afx_msg LRESULT OnUpgradeNotice(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    void Cascade(CDialog* dialog, WORD kind);
    BOOL WithinRemindPeriod() const;

    std::vector<SWndRecord> m_Records;
};
