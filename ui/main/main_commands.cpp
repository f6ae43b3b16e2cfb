// The main window's commands: the main-menu and status buttons' menus and
// what their items and the context menus' items do. Commands whose windows
// do not exist yet stay in their menus and fall through to the default
// handling.
#include "main/main_dialog.h"

#include <shellapi.h>

#include <tessel.h>
#include <quarry_errors.h>
#include <quarry_paths.h>

#include "contacts/contact_dialogs.h"
#include "contacts/contact_history.h"
#include "contacts/contact_list.h"
#include "main/main_menu_ids.h"
#include "manager/transaction_manager.h"
#include "message/conversation_windows.h"
#include "directory/contact_constants.h"
#include "messages/window_messages.h"
#include "skin_menu.h"
#include "windows/wnd_manager.h"
#include "conference/conference_pages.h"

namespace {

enum {
    IDS_FOLDER_EMPTY = 319,
    IDS_NOT_IN_LIST = 334,
    IDS_DEFAULT_GROUP_NAME = 338,
    IDS_VTX_CAPTION = 713,
    IDS_SUPPORT_ADDRESS = 740,
    IDS_SUPPORT_LINK = 755,
};

// OnSysCommand masks the low four bits off before it compares, so a command sent this way needs
// them clear: 0x10 & 0xFFF0 is still 0x10.
enum { kAboutCommand = 0x10 };
// While a dialog of this template is open, OpenNextSystemMessage leaves the next system item in
// the queue.
enum { kIncomingTemplate = 163 };
enum { kStatusIcons = 3 };
// The index is the item's position in the status menu, so a change of the menu's order has to be
// made here too.
const UINT kStatusIconIds[kStatusIcons] = {720, 722, 723};  // online, busy, offline: the items' order

BOOL DefaultTrackMenu(HMENU menu, UINT flags, int x, int y, HWND owner) {
    // The menu is destroyed after it closes: its items need not come back.
    return TrackSkinnedPopupMenu(menu, flags, x, y, owner, NULL, FALSE);
}

// The result is ShellExecute's: a value above 32 means success, 32 or less is an error code.
INT_PTR DefaultShellOpen(HWND owner, LPCSTR file) {
    return (INT_PTR)::ShellExecuteA(owner, "open", file, NULL, NULL, SW_SHOWNORMAL);
}

// The primary monitor's area without the taskbar; when the system does not tell it, the whole
// primary screen stands in, so that MenuPosition still gets a usable right edge.
CRect WorkArea() {
    CRect work;
    if (!::SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0))
        work.SetRect(0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN));
    return work;
}

// The button's tool tip stays out of its open menu.
class QuietTooltip {
public:
    // Keeps a reference to the button's tool tip, so the button must outlive this object. A tip
    // without a window is skipped, since Activate sends a message to it.
    explicit QuietTooltip(CToolbarButton& button) : m_tip(button.m_tooltip) {
        if (m_tip.m_hWnd) m_tip.Activate(FALSE);
    }
    // The window is tested again because messages run while the menu is open and may have
    // destroyed the tip.
    ~QuietTooltip() {
        if (m_tip.m_hWnd) m_tip.Activate(TRUE);
    }

private:
    CToolTipCtrl& m_tip;
};

}  // namespace

// The menus and the shell's open calls go through these two pointers, so a replacement put here
// sees the calls instead of the screen.
CMainDlg::TrackMenuFn CMainDlg::s_pfnTrackMenu = &DefaultTrackMenu;
CMainDlg::ShellOpenFn CMainDlg::s_pfnShellOpen = &DefaultShellOpen;

// Puts the menu under the button, 3 pixels in from its left edge, or right-aligned when the text
// would not fit. With a work area ending at 1000 and a text of 60, a button at 100 gives 193,
// which fits, and the menu starts at 103. A button from 920 to 980 gives 1013, so TPM_RIGHTALIGN
// is added and the point is 977. A caller passing NULL for flags gets the point only.
CPoint CMainDlg::MenuPosition(const CRect& button, const CRect& work, LPCSTR widest, UINT* flags) {
    // Taking off the measure of an empty text leaves the width of the letters alone.
    int text = MeasureMenuText(widest, -1) - MeasureMenuText(NULL, 0);
    if (work.right > button.left + 3 + 30 + text) return CPoint(button.left + 3, button.bottom + 3);
    if (flags) *flags |= TPM_RIGHTALIGN;
    return CPoint(button.right - 3, button.bottom + 3);
}

void CMainDlg::ShowMainMenu() {
    if (m_mainMenu.m_hWnd == NULL) return;
    HMENU root = ::LoadMenuA(AfxGetResourceHandle(), MAKEINTRESOURCEA(IDR_MAIN_MENUS));
    // The popup belongs to root: it is not destroyed by itself but goes with root below.
    HMENU popup = root ? ::GetSubMenu(root, MENU_MAIN) : NULL;
    if (popup) {
        CRect r;
        m_mainMenu.GetWindowRect(&r);
        UINT flags = TPM_RIGHTBUTTON;
        CPoint at = MenuPosition(r, WorkArea(), "Prefernces", &flags);
        // Lives until the end of this block, so the tip comes back only after the tracking call
        // has returned.
        QuietTooltip quiet(m_mainMenu);
        s_pfnTrackMenu(popup, flags, at.x, at.y, m_hWnd);
    }
    if (root) ::DestroyMenu(root);
}

void CMainDlg::ShowStatusMenu() {
    if (m_status.m_hWnd == NULL) return;
    HMENU root = ::LoadMenuA(AfxGetResourceHandle(), MAKEINTRESOURCEA(IDR_MAIN_MENUS));
    HMENU popup = root ? ::GetSubMenu(root, MENU_STATUS) : NULL;
    if (popup) {
        // An icon that cannot be loaded leaves its item without a picture; the menu opens all the
        // same.
        for (int i = 0; i < kStatusIcons; ++i) {
            HICON icon = (HICON)::LoadImageA(AfxGetResourceHandle(), MAKEINTRESOURCEA(kStatusIconIds[i]), IMAGE_ICON,
                                             16, 16, LR_DEFAULTCOLOR);
            if (icon) SetMenuItemIcon(popup, i, TRUE, icon);
        }
        CRect r;
        m_status.GetWindowRect(&r);
        UINT flags = TPM_RIGHTBUTTON;
        CPoint at = MenuPosition(r, WorkArea(), "Offline", &flags);
        QuietTooltip quiet(m_status);
        s_pfnTrackMenu(popup, flags, at.x, at.y, m_hWnd);
    }
    if (root) ::DestroyMenu(root);
}

// TRUE means handled; on FALSE OnCommand goes on to the base class. A nonzero control is a
// notification from a child window, zero is a menu item or accelerator, and the two are kept apart
// because code and id mean different things in them. OnCommand asks OpenHistory first, so the
// history button does not get here while there is a window manager.
BOOL CMainDlg::OnMenuCommand(UINT id, UINT code, LPARAM control) {
    if (control != 0) {
        // The menu buttons; the other tool buttons' windows (archive, conference,
        // search, file transfer, multimedia and voice chat) come later, and with
        // them the listed-by-peer check of the three that open a session.
        if (id == IDC_SYSTEM_LABEL && code == STN_CLICKED) { OpenNextSystemMessage(); return TRUE; }
        // Double clicks, focus changes and other notifications of the buttons are left to the
        // default handling.
        if (code != BN_CLICKED) return FALSE;
        if (id == IDC_MAIN_MENU_BUTTON) { ShowMainMenu(); return TRUE; }
        if (id == IDC_STATUS_BUTTON) { ShowStatusMenu(); return TRUE; }
        // Takes the context menu's route, so the button acts on the tree's selection and passes
        // the same uid and CheckListedByPeer tests.
        if (id == IDC_FILE_TRANSFER_BUTTON) return OnContactCommand(ID_CONTACT_FILE_TRANSFER);
        if (id == IDC_CONFERENCE_BUTTON) { ShowNewConferenceWindow(); return TRUE; }
        if (id == IDC_SEARCH_BUTTON) return OnContactCommand(ID_MAIN_USER_SEARCH);
        return FALSE;
    }
    switch (id) {
    case IDC_SYSTEM_LABEL:
        OpenNextSystemMessage();
        return TRUE;
    case ID_MAIN_HISTORY:
        if (m_ctx.windows) m_ctx.windows->ShowHistory(TRUE, 0, 0);
        return TRUE;
    case ID_MAIN_CONFERENCE:
        ShowNewConferenceWindow();
        return TRUE;
    case ID_MAIN_OUTBOX:
        if (m_ctx.windows) m_ctx.windows->ShowHistory(FALSE, 0, 0);
        return TRUE;
    case ID_MAIN_SAVE_KEY_FILE:
        m_ctx.opener->ExportKeyFile(this);
        return TRUE;
    case ID_MAIN_FEEDBACK: {
        CString link;
        // The link's resource text is itself the format string: it must keep one string
        // conversion, which receives the address.
        link.Format(GetStrByID(IDS_SUPPORT_LINK, NULL), (LPCSTR)GetStrByID(IDS_SUPPORT_ADDRESS, NULL));
        s_pfnShellOpen(m_hWnd, link);
        return TRUE;
    }
    case ID_MAIN_ABOUT:
        // The system menu's about item runs the about box.
        SendMessage(WM_SYSCOMMAND, kAboutCommand, 0);
        return TRUE;
    case ID_MAIN_EXIT:
        // Posted, so that this command has returned before OnMainExit disables the controls and
        // closes the windows.
        PostMessage(WM_MAIN_EXIT, 0, 0);
        return TRUE;
    case ID_MAIN_ADD_CONTACT:
    case ID_GENERAL_ADD_CONTACT:
        if (m_ctx.windows) m_ctx.windows->ShowAddContact(0);
        return TRUE;
    case ID_MAIN_ADDRESS_BOOK:
    case ID_GENERAL_ADDRESS_BOOK:
        if (m_ctx.windows) m_ctx.windows->ShowAddressBook();
        return TRUE;
    case ID_MAIN_IGNORE_LIST:
        if (m_ctx.windows) m_ctx.windows->ShowIgnoreList();
        return TRUE;
    case ID_MAIN_FILTERS:
        if (m_ctx.windows) m_ctx.windows->ShowFilterDialog(TRUE, 0);
        return TRUE;
    case ID_MAIN_EXPORT_CONTACTS:
    case ID_MAIN_IMPORT_CONTACTS: {
        // One dialog serves both directions; its first argument is TRUE for the export and FALSE
        // for the import.
        CContactListFileDlg dlg(id == ID_MAIN_EXPORT_CONTACTS, m_ctx, this);
        dlg.DoModal();
        return TRUE;
    }
    case ID_STATUS_ONLINE: SetStatus(STATUS_ONLINE); return TRUE;
    case ID_STATUS_OFFLINE: SetStatus(STATUS_OFFLINE); return TRUE;
    case ID_STATUS_BUSY: SetStatus(STATUS_BUSY); return TRUE;
    default:
        // Whatever is not a command of the main or status menu is tried on the selection, the
        // move-to-group ids included.
        return OnContactCommand(id);
    }
}

void CMainDlg::ShowNewConferenceWindow() {
    // The conversation windows double as the sign that OnInitDialog has also installed the
    // conference extras, since both are set up in the same block.
    if (m_pConversations) ShowNewConference(ConferenceServicesOf(m_ctx), NULL);
}

// The context menus' commands act on the tree's selection (uid 0: a group or none).
BOOL CMainDlg::OnContactCommand(UINT id) {
    HTREEITEM sel = m_tree.m_hWnd ? m_tree.GetSelectedItem() : NULL;
    DWORD uid = sel ? (DWORD)m_tree.GetItemData(sel) : 0;
    // The whole text: names are compared whole.
    CString name = sel ? m_tree.GetItemText(sel) : CString();
    // These ids carry a group's index, so they are taken out before the switch.
    // ID_MOVE_TO_GROUP_FIRST + 2 means the third group of GetGroups, the same list
    // BuildContextMenu numbered its items from.
    if (id >= ID_MOVE_TO_GROUP_FIRST) {
        if (m_ctx.contacts == NULL || uid == 0) return TRUE;
        CStringArray groups;
        m_ctx.contacts->GetGroups(groups);
        UINT index = id - ID_MOVE_TO_GROUP_FIRST;
        // The groups may have changed while the menu was open, so an index beyond the present list
        // moves nothing.
        if (index < (UINT)groups.GetSize()) m_ctx.contacts->MoveToGroup(groups[index], uid, TRUE);
        return TRUE;
    }
    switch (id) {
    case ID_CONTACT_MESSAGE:
    case ID_OUTSIDER_MESSAGE:
        // A text message needs only a nonzero uid, while the chat and file transfer below demand
        // kFirstUserUid or higher.
        if (m_pConversations && uid != 0) m_pConversations->ShowMessageWindow(uid, SW_SHOW);
        return TRUE;
    case ID_MAIN_USER_SEARCH:
    case ID_GENERAL_USER_SEARCH:
        if (m_ctx.windows) m_ctx.windows->ShowUserSearch(NULL);
        return TRUE;
    case ID_MAIN_MY_INFO:
        if (m_ctx.windows && m_ctx.ownUid != 0) m_ctx.windows->ShowUserInfo(m_ctx.ownUid, 0);
        return TRUE;
    case ID_CONTACT_USER_INFO:
    case ID_OUTSIDER_USER_INFO:
        if (m_ctx.windows && uid >= kFirstUserUid) m_ctx.windows->ShowUserInfo(uid, 0);
        return TRUE;
    case ID_CONTACT_CHAT:
        // CheckListedByPeer comes last because it may show a message box, which must not appear
        // when the command could not run anyway.
        if (m_pConversations && uid >= kFirstUserUid && CheckListedByPeer(uid)) m_pConversations->OpenContactWindow(uid, 31);
        return TRUE;
    case ID_CONTACT_FILE_TRANSFER:
        if (m_pConversations && uid >= kFirstUserUid && CheckListedByPeer(uid)) m_pConversations->ShowFileTransfer(uid);
        return TRUE;
    case ID_OUTSIDER_ADD_CONTACT:
        if (m_ctx.windows && uid >= kFirstUserUid) m_ctx.windows->ShowAddContact(uid);
        return TRUE;
    case ID_OUTSIDER_ADD_ADDRESS_BOOK:
        if (m_ctx.windows && uid >= kFirstUserUid && m_ctx.contacts)
            m_ctx.windows->ShowAddToAddressBook(uid, "", "", m_ctx.contacts->GetNick(uid), "");
        return TRUE;
    case ID_CONTACT_DELETE:
    case ID_OUTSIDER_DELETE:
        if (m_ctx.windows && uid != 0) m_ctx.windows->ShowDeleteUser(uid, FALSE, NULL);
        return TRUE;
    case ID_CONTACT_BLOCK:
        if (m_ctx.windows && uid >= kFirstUserUid) m_ctx.windows->ShowFilterDialog(FALSE, uid);
        return TRUE;
    case ID_GROUP_DELETE:
        // Both a selected group and no selection give uid 0, so sel is tested as well. The default
        // group cannot be deleted.
        if (m_ctx.windows && uid == 0 && sel != NULL && name != GetStrByID(IDS_DEFAULT_GROUP_NAME, NULL))
            m_ctx.windows->ShowDeleteGroup(name);
        return TRUE;
    case ID_GENERAL_NEW_GROUP:
    case ID_GROUP_NEW:
        EditNewGroupLabel();
        return TRUE;
    case ID_GROUP_RENAME:
    case ID_CONTACT_RENAME:
        if (sel == NULL) return TRUE;
        // The default group and the one for senders outside the list keep their names. The menu
        // greys the item for them, but the command is tested here too.
        if (uid == 0 && (name == GetStrByID(IDS_DEFAULT_GROUP_NAME, NULL) || name == GetStrByID(IDS_NOT_IN_LIST, NULL)))
            return TRUE;
        EditSelectedLabel();
        return TRUE;
    case ID_GROUP_SORT:
        if (m_tree.m_hWnd && !name.IsEmpty()) m_tree.SortGroup(name);
        return TRUE;
    case ID_CONTACT_RECEIVED_FILES: {
        if (uid == 0) return TRUE;
        CString folder;
        // Zero is success. Only QR_NO_FOLDER is told to the user; with other errors nothing is
        // opened.
        WORD r = GetVTXPath(folder, VTX_PATH_USER_RECEIVE, 0, uid);
        if (r == QR_NO_FOLDER) {
            ShowBox(GetStrByID(IDS_FOLDER_EMPTY, NULL), GetStrByID(IDS_VTX_CAPTION, NULL), MB_OK | MB_ICONEXCLAMATION);
            return FALSE;
        }
        if (r == 0) s_pfnShellOpen(m_hWnd, folder);
        return TRUE;
    }
    default:
        // The history commands are OpenHistory's; the rest open windows that
        // come later (chat, voice, file transfer, deal, e-mail, delete, user
        // information and settings, address book, search, add contact, filter).
        return FALSE;
    }
}

void CMainDlg::EditNewGroupLabel() {
    if (m_ctx.contacts == NULL || m_tree.m_hWnd == NULL) return;
    // The group exists before its name is typed. OnEndLabelEdit then handles the new name, and a
    // cancelled edit leaves the group with the name NewGroup gave it.
    HTREEITEM item = m_ctx.contacts->NewGroup();
    if (item == NULL) return;
    m_tree.Select(item, TVGN_CARET);
    // A tree view edits a label only while it has the focus.
    m_tree.SetFocus();
    m_tree.EditLabel(item);
}

void CMainDlg::EditSelectedLabel() {
    HTREEITEM item = m_tree.GetSelectedItem();
    if (item == NULL) return;
    m_tree.SetFocus();
    // The tree still asks through TVN_BEGINLABELEDIT, where OnNotify may refuse the edit.
    m_tree.EditLabel(item);
}

// Opens the oldest system item and puts the icon of the one behind it on the label. An open
// incoming window, an empty queue or a head that is not a text leaves the queue as it is.
void CMainDlg::OpenNextSystemMessage() {
    if (m_ctx.manager == NULL || m_pConversations == NULL) return;
    if (m_ctx.windows != NULL && m_ctx.windows->FindDialog(kIncomingTemplate) != NULL) return;
    CPtrList& items = m_ctx.manager->m_SystemItems;
    if (items.IsEmpty()) return;
    STransaction* head = static_cast<STransaction*>(items.GetHead());
    // The mail notice's page comes with the mail windows: it waits until then.
    if (!IsTextKind(head->GetCode())) return;
    // The label's entry is the system's (uid 1), whoever of it sent the item.
    ClearEventIcon(1, head->GetCode());
    // Taken off before it is opened, so that code running under OpenIncoming does not find the
    // item still queued.
    items.RemoveHead();
    m_pConversations->OpenIncoming(head, this);
    // This works only after ClearEventIcon above: ShowEventIcon ignores a uid that still has a
    // pending entry, and all the label's entries use uid 1.
    if (!items.IsEmpty()) ShowEventIcon(static_cast<STransaction*>(items.GetHead())->GetCode(), 1, NULL);
}
