// The client's in-memory contact list: the users of the list with their
// groups, online state, network data, keys and settings, the senders outside
// the list, and the items waiting for them; it drives the contact tree
// through SContactListView.
//
// Changes come from the user-interface thread. Transaction workers read a
// peer's network data, status and key and write its connect state; those
// fields, and every insertion into or removal from the maps, go under the
// model's own short lock, and workers get copies (GetUserNetInfo) or their
// own key reference (NewPeerKey), never an entry pointer. Code on the
// user-interface thread may read entries and iterate the maps directly.
#pragma once

#include <afx.h>
#include <afxcoll.h>
#include <afxtempl.h>

#include <functional>

#include "quarry.h"
#include "contacts/contact_list_view.h"
#include "contacts/conversation_port.h"
#include "directory/peer_directory.h"
#include "directory/system_items.h"
#include "manager/incoming_item.h"
#include "messages/window_messages.h"
#include "settings/preference_records.h"

class CryptoKey;
class STransaction;

// WM_CONTACT_STATUS goes to the event window, WM_CONTACT_CAME_ONLINE to the
// main window (messages/window_messages.h).

enum {
    IDS_NOT_IN_LIST_GROUP = 334,  // the group of senders outside the list
    IDS_DEFAULT_GROUP = 338,
};

const WORD kKindText = 12;

typedef CMap<DWORD, DWORD, ContactListItem*, ContactListItem*> CContactMap;

// What the list takes from the running account: the server's and the own
// key handles (they stay the account's) and where the server is reached.
// Called from workers too.
class IContactListAccount {
public:
    virtual DWORD GetServerKey() const = 0;
    virtual DWORD GetPersonalKey() const = 0;
    virtual void GetServerAddress(CString* address, WORD* port) const = 0;

protected:
    ~IContactListAccount() {}
};

// A text item in its stored form (an unread text from the history at the
// next start): sender, text, send time and history id. The model owns it.
typedef STransaction* (*StoredTextFactory)(DWORD uid, const CString& text, DWORD time, DWORD historyId);

class SContactList : public CObject, public IPeerDirectory, public IIncomingDelivery {
public:
    SContactList();
    ~SContactList() override;

    // The account the server's and the own key come from (none: no keys and
    // no address for them). Set before workers run.
    void SetAccount(const IContactListAccount* account) { m_pAccount = account; }

    // Windows the model posts to: the main window (a contact came online),
    // the event window (status notices) and the contact tree (scrolling).
    void SetWindows(HWND mainWnd, HWND eventWnd, HWND tree);
    // Windows that get WM_PRESENCE_CHANGED whenever a contact's status
    // changes (user-interface thread; a window removes itself before it goes).
    void AddPresenceWatcher(HWND wnd);
    void RemovePresenceWatcher(HWND wnd);
    // The system items that Clear and ClearPendingItems empty too (not
    // owned; NULL: none).
    void SetSystemItems(ISystemItems* items) { m_pSystemItems = items; }

    // ---- look-ups (no database)
    BOOL IsInContactList(DWORD uid) const override;
    ContactListItem* FindUser(DWORD uid) const;
    BYTE GetUserStatus(DWORD uid) const override;
    CString GetNick(DWORD uid) const;
    CString GetDisplayName(DWORD uid) const;
    CString GetGroupName(DWORD uid) const;
    void GetGroupMembers(LPCSTR group, CDWordArray& uids) const;
    void GetGroups(CStringArray& out) const;
    BOOL GroupExists(LPCSTR name) const;
    BOOL IsGroupEmpty(LPCSTR name) const;
    BOOL IsListedByPeer(DWORD uid) const;
    BOOL CanConnectDirect(DWORD uid) const;
    BYTE GetProtocol(DWORD uid) const;
    // The key handle the peer is checked against; 0 when none is known. A
    // worker that builds a key object uses NewPeerKey instead.
    DWORD GetPublicKey(DWORD uid) const;
    // A key object with its own reference to uid's public key, empty when no
    // key is known.
    std::unique_ptr<CryptoKey> NewPeerKey(DWORD uid) const override;
    void GetUserNetInfo(DWORD uid, DynamicUserInfo* out) const override;
    // uid's props word when he has settings of his own (PROP_OWN_SETTINGS),
    // read under the lock, so workers may ask; FALSE when uid is unknown or
    // follows the global settings.
    BOOL GetOwnEventProps(DWORD uid, DWORD* props) const;

    // ---- changes (user-interface thread)
    WORD Load(SContactListView* view);
    void Clear();
    void ClearPendingItems();
    WORD AddToContactList(const UserInfo* info, const BYTE* key, DWORD keyLength, LPCSTR group);
    WORD RemoveContacts(const CDWordArray& uids);
    WORD AddGroup(LPCSTR name);
    HTREEITEM NewGroup();
    WORD RenameGroup(LPCSTR oldName, LPCSTR newName);
    WORD DeleteGroup(LPCSTR name);
    WORD MoveToGroup(LPCSTR group, DWORD uid, BOOL updateView);
    WORD ChangeDisplayName(DWORD uid, LPCSTR name);
    void UpdateUserInfo(const UserInfo* info) override;
    void ApplyStatusList(CStatusList& list) override;
    void UpdateUserStatus(ContactListItem* entry, DynamicUserInfo& record);

    // ---- worker threads too
    void SetConnectState(DWORD state, DWORD uid) override;
    void SetDirectConnectResult(DWORD uid, BOOL ok) override;

    // An item from uid waits in its entry's pending list (a sender outside the
    // list gets an outside entry named nick, or the uid when nick is empty);
    // the view marks it unless popUp. The model owns the item from here; NULL
    // (the item stays the caller's) when the list or the outside senders are
    // at their bound.
    CPtrList* QueueIncomingItem(STransaction* item, DWORD uid, LPCSTR nick, BOOL popUp);
    // The oldest waiting item of uid is taken out and given to the caller
    // (NULL when nothing waits); the marks follow what is left.
    STransaction* TakeNextPendingItem(DWORD uid);

    enum { kMaxPendingItems = 500, kMaxOutsiders = 1000 };

    // ---- history, outbox texts and the contact-list file (contact_history.h)
    // The global history settings (not owned; none: history kept).
    void SetHistoryProps(const SHistoryProps* props) { m_pHistoryProps = props; }
    // The message box of the contact-list file's errors (tests record it).
    typedef int (*MessageBoxFn)(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
    void SetMessageBox(MessageBoxFn fn) { m_pMessageBox = fn ? fn : &SContactList::SystemMessageBox; }
    static int SystemMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
    // A contact's own setting when he has one, else the global one.
    BOOL IsHistoryEnabled(DWORD uid, WORD kind) const;
    // Stores an item of a contact or a system sender (named by string 404)
    // and sets its history id; markAnswered marks it accepted. TRUE when stored.
    BOOL SaveToHistory(STransaction* item, BOOL markAnswered);
    // Told of every item stored (uid, kind), so that an open history shows it.
    std::function<void(DWORD uid, WORD kind)> m_OnHistoryStored;
    // Both close the file. Export: the database's groups and their members;
    // 0 or the database error. Import: names and groups of users who are
    // contacts already; a cut or damaged file changes nothing, shows string
    // 10411 and gives that number.
    WORD ExportToFile(CFile* file);
    WORD ImportFromFile(CFile* file);

    // ---- incoming items (the manager's delivery; user-interface thread)
    // Stores the item (it stays the caller's).
    void SaveToHistory(STransaction* item) override { SaveToHistory(item, FALSE); }
    // Stored when asked, then queued for its sender and marked in the view;
    // the model owns it from here (and deletes it when it cannot be queued).
    // A text equal in sender, send time and text to one taken in the last
    // ten minutes is a resend after a lost acknowledgement: dropped.
    void OnIncomingItem(STransaction* item, BOOL store) override;
    // The conversation windows open it; without them the caller keeps it.
    BOOL OpenAcceptedWindow(STransaction* item) override {
        return m_pConversations != NULL && m_pConversations->OpenAcceptedSession(item);
    }
    // The stored texts not yet seen, queued again (Load's last step).
    void LoadUnreadHistory();
    void SetStoredTextFactory(StoredTextFactory factory);
    // The clock of the duplicate check, in seconds (tests set it).
    void SetClock(DWORD (*clock)());
    enum { kDuplicateWindowSeconds = 600, kMaxRecentTexts = 256 };

    // The open conversation windows that texts go to directly (not owned;
    // NULL: every item waits in its sender's list).
    void SetConversationWindows(IConversationWindows* windows) { m_pConversations = windows; }
    IConversationWindows* GetConversationWindows() const { return m_pConversations; }

    SContactListView* GetView() const { return m_pView; }
    // A view that goes away leaves the model; a later view comes with Load.
    void DetachView(const SContactListView* view) {
        if (m_pView == view) m_pView = NULL;
    }
    static CString NotInListGroup();
    static CString DottedAddress(DWORD networkOrder);

    CContactMap m_contacts;
    CContactMap m_outsiders;

private:
    SContactList(const SContactList&);
    SContactList& operator=(const SContactList&);

    class Guard;
    void FreeEntry(ContactListItem* entry);
    static void FreePending(ContactListItem* entry);
    ContactListItem* FindContact(DWORD uid) const;
    ContactListItem* FindOutsider(DWORD uid) const;
    void EnsureVisible(HTREEITEM item);

    CStringArray m_groups;
    const IContactListAccount* m_pAccount;
    SContactListView* m_pView;
    ISystemItems* m_pSystemItems;
    IConversationWindows* m_pConversations = NULL;
    HWND m_hMainWnd;
    HWND m_hEventWnd;
    HWND m_hTree;
    CArray<HWND, HWND> m_presenceWatchers;
    const SHistoryProps* m_pHistoryProps;
    BOOL IsResentText(STransaction* item);
    struct RecentText {
        DWORD uid;
        DWORD sendTime;
        DWORD seenAt;
        CString text;
    };
    CArray<RecentText, const RecentText&> m_recentTexts;
    StoredTextFactory m_pStoredTextFactory;
    DWORD (*m_pClock)();
    MessageBoxFn m_pMessageBox;
    mutable CRITICAL_SECTION m_lock;
};

// Bounds on names that reach the model from the user, a file or the network.
namespace contact_names {
const int kMaxGroupName = 20;
const int kMaxDisplayName = 20;
const int kMaxReceivedNick = 64;
// 1 to kMaxGroupName characters, no control characters, not the name of
// the group of senders outside the list.
BOOL IsAcceptableGroupName(LPCSTR name);
BOOL IsAcceptableDisplayName(LPCSTR name);
// A nick as it came from outside, made safe to store: at most
// kMaxReceivedNick characters, control characters and the stored-nick
// separator taken out. Empty when nothing is left.
CString CleanReceivedNick(LPCSTR nick);
}  // namespace contact_names
