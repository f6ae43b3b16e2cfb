/*
 * Shows one stored item of the history window, decoding its blob by kind into the text editor, the
 * file list or the label. LoadItem drives it: it fetches the record through the history dialog,
 * has ShowBody decode it, and then lets ShowItem and UpdateButtons set the caption, fields and
 * buttons. Opening and stepping both go through LoadItem, and a failure there closes the viewer.
 * The row number refers to the history's current rows, so the history dialog must outlive this
 * one.
 */
#include "history/view_message_dlg.h"

#include <tessel.h>

#include <cstring>

#include "contacts/contact_list.h"
#include "net_exception.h"
#include "net_stream.h"
#include "package/transfer_package.h"
#include "quarry.h"

namespace {

// String ids of the caption by kind and direction; each string is a format that takes the shown
// name.
struct KindTitles {
    WORD kind;
    UINT outgoing, incoming;
};
const KindTitles kTitles[] = {{12, 10079, 10076}, {31, 10078, 10077}, {33, 10080, 10075}, {39, 3001, 3000},
                              {43, 10289, 10294}, {48, 10313, 10314}, {62, 10377, 10378}};

// The first four bytes of a blob: 1 for kind 43, 0xFFFFFFFF for kind 33, where a 16-byte id
// follows and the text starts at offset 20.
const DWORD kVoiceBlobTag = 1;
const DWORD kTransferBlobTag = 0xFFFFFFFF;
const DWORD kTransferIdBytes = 16;

// Every file below node, its path from the set's top, by name as the set keeps them.
void ListFiles(const SFileTreeNode* node, const CString& prefix, std::vector<CViewMessageDlg::SListedFile>& out) {
    // Folders are not listed themselves but lend their name to the path, as in "docs\a.txt". The
    // output is shared through the recursion, so the cap counts the whole set and also stops the
    // outer levels.
    for (const SFileTreeNode* child : node->m_Children) {
        if (out.size() >= CViewMessageDlg::kMaxListedFiles) return;
        CString name = prefix + child->m_strName.c_str();
        if (child->IsFolder()) ListFiles(child, name + "\\", out);
        else out.push_back({name, child->m_dwSize});
    }
}

// Reads four bytes, low byte first, at any alignment. The bound is tested by subtraction because
// offset + 4 could wrap: 0xFFFFFFFE + 4 gives 2.
BOOL ReadDword(const BYTE* data, DWORD size, DWORD offset, DWORD& out) {
    if (offset > size || size - offset < 4) return FALSE;
    out = (DWORD)data[offset] | ((DWORD)data[offset + 1] << 8) | ((DWORD)data[offset + 2] << 16) |
          ((DWORD)data[offset + 3] << 24);
    return TRUE;
}

const DWORD kMaxCardText = 255;

// A deal's card record and its text, read through the stream; FALSE when
// the blob is cut or a text is past its bound.
BOOL ReadDeal(const SHistoryItemRecord& record, SCreditCard& card, CString& text) {
    if (record.data == NULL || record.size == 0) return FALSE;
    try {
        // The file only borrows the record's buffer; the record still frees it.
        CMemFile file(record.data, record.size);
        SStream s(&file, 1);
        s.SetTextLimit(kMaxCardText);
        card.Receive(s);
        // The short limit covers the card's fields; the deal text that follows may be up to
        // 1048576 long.
        s.SetTextLimit(CHistoryDlg::kMaxDealText);
        s >> text;
    } catch (NetException&) {
        return FALSE;
    } catch (CException* e) {
        // MFC exceptions are thrown by pointer and must be released by whoever catches them.
        e->Delete();
        return FALSE;
    }
    return TRUE;
}

// The six fields of a card, each on a line of its own with its label.
CString DealLines(const SCreditCard& card) {
    CString expiry;
    // The low byte is a month counted from 0 and the high byte the years since 2000, so 0x1A05
    // reads 06/2026.
    expiry.Format("%02u/%04u", (card.m_wExpiry & 0xFF) + 1, (card.m_wExpiry >> 8) + 2000);
    CString lines;
    lines.Format("Amount: %lu\r\nCredit card number: %s\r\nCard Type: %s\r\nExact name of card: %s\r\n"
                 "Expiration Data: %s\r\nZIP Code: %s",
                 card.m_dwAmount, (LPCSTR)card.m_strNumber, (LPCSTR)card.m_strCardType, (LPCSTR)card.m_strName,
                 (LPCSTR)expiry, (LPCSTR)card.m_strPostalCode);
    return lines;
}

BOOL IsTextBody(WORD kind) { return kind == 12 || kind == 7 || kind == 31 || kind == 39 || kind == 62; }

}  // namespace

CViewMessageDlg::CViewMessageDlg(CHistoryDlg* history, int row)
    : CBaseDialog(IDD_VIEW_MESSAGE, history), m_pHistory(history), m_nRow(row), m_dwUid(0), m_dwId(0), m_wKind(0),
      m_bOutgoing(FALSE) {
    // The template's editor needs its class before the dialog is made.
    AfxInitRichEdit2();
}

void CViewMessageDlg::DoDataExchange(CDataExchange* pDX) {
    CBaseDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_VIEW_TEXT, m_edit);
    DDX_Control(pDX, IDC_VIEW_EXTRA, m_files);
}

BOOL CViewMessageDlg::OnInitDialog() {
    // The base call attaches m_edit and m_files to their controls, so it precedes any use of them.
    // The columns must also exist before LoadItem, which may fill the list.
    CBaseDialog::OnInitDialog();
    m_edit.InitFormat();
    m_edit.SetReadOnly(TRUE);
    m_files.SetExtendedStyle(m_files.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
    m_files.InsertColumn(0, GetStrByID(IDS_FILE_NAME, NULL), LVCFMT_LEFT, 250);
    m_files.InsertColumn(1, GetStrByID(IDS_FILE_SIZE, NULL), LVCFMT_RIGHT, 100);
    if (!LoadItem(m_nRow)) {
        EndDialog(IDCANCEL);
        // EndDialog merely hides a modeless dialog, so that one has to be destroyed as well.
        if (!m_bModal) DestroyWindow();
        return FALSE;
    }
    return TRUE;
}

// Reads a four-byte length and that many bytes. With length 5 at offset 0 the text spans 4 to 8,
// and next becomes 10 if a NUL sits at 9, otherwise 9. On failure out and next are left untouched.
BOOL CViewMessageDlg::TextFromBlob(const BYTE* data, DWORD size, DWORD offset, CString& out, DWORD* next) {
    DWORD length = 0;
    if (data == NULL || !ReadDword(data, size, offset, length)) return FALSE;
    DWORD start = offset + 4;
    // ReadDword has shown that four bytes lie behind offset, so size - start cannot go below zero.
    if (length > size - start) return FALSE;
    out = CString((const char*)data + start, (int)length);
    // The stream's NUL behind the text, when it is there.
    DWORD end = start + length;
    if (end < size && data[end] == 0) ++end;
    if (next) *next = end;
    return TRUE;
}

// Uids below 10000 are named SYSTEM, and a user without a name is shown by number. A kind with no
// entry in the table gets the bare name as its caption.
CString CViewMessageDlg::TitleOf(WORD kind, BOOL outgoing, DWORD uid, const CString& name) {
    UINT id = 0;
    for (const KindTitles& t : kTitles)
        if (t.kind == (kind == 7 ? 12 : kind)) id = outgoing ? t.outgoing : t.incoming;
    CString shown = uid < CHistoryDlg::kFirstUserUid ? CString("SYSTEM") : name;
    if (shown.IsEmpty()) shown.Format("%lu", uid);
    if (id == 0) return shown;
    CString title;
    title.Format(GetStrByID(id, NULL), (LPCSTR)shown);
    return title;
}

void CViewMessageDlg::Fail(WORD error) { SDB::DBMessageBox(error, m_hWnd); }

BOOL CViewMessageDlg::LoadItem(int row) {
    int count = m_pHistory ? m_pHistory->Rows().Count() : 0;
    if (count == 0) {
        Fail(QR_NOT_FOUND);
        return FALSE;
    }
    // A row outside the list is clamped to the nearest end: with 5 rows, -1 opens row 0 and 9
    // opens row 4.
    row = row < 0 ? 0 : row >= count ? count - 1 : row;
    SHistoryItemRecord record;
    if (!m_pHistory->GetSelectedItem(&record, row)) {
        Fail(QR_NOT_FOUND);
        return FALSE;
    }
    // The members change only once the record is fetched, so a failed fetch leaves them describing
    // the previous item.
    m_nRow = row;
    m_dwUid = record.uid;
    m_dwId = record.id;
    m_wKind = record.kind;
    m_bOutgoing = record.outgoing;
    m_strText.Empty();
    m_strFile.Empty();
    if (!ShowBody(record)) {
        // A damaged blob: the record stays as it is in the store.
        Fail(QR_CORRUPT);
        return FALSE;
    }
    // Comes after ShowBody, which fills m_strText; ShowItem may look for a nick in that text.
    ShowItem(record);
    UpdateButtons();
    return TRUE;
}

void CViewMessageDlg::ShowBodyControl(BOOL files) {
    m_edit.ShowWindow(files ? SW_HIDE : SW_SHOW);
    m_files.ShowWindow(files ? SW_SHOW : SW_HIDE);
}

BOOL CViewMessageDlg::ShowTransfer(const SHistoryItemRecord& record, CString& text) {
    DWORD tag = 0, start = 4 + kTransferIdBytes;
    if (!ReadDword(record.data, record.size, 0, tag) || tag != kTransferBlobTag || record.size < start ||
        !TextFromBlob(record.data, record.size, start, text))
        return FALSE;
    m_Files.clear();
    m_files.DeleteAllItems();
    // The set was saved beside the record; without it the list stays empty.
    CString package = GetFtpFileName(record.data + 4, 2, !record.outgoing, record.uid);
    if (SFileTreeNode* root = STransferPackage::LoadTree(package)) {
        ListFiles(root, CString(), m_Files);
        // The paths and sizes have been copied into m_Files, so the tree is no longer needed.
        DeleteTreeNode(root);
    }
    for (size_t i = 0; i < m_Files.size(); ++i) {
        CString size;
        size.Format("%lu", m_Files[i].size);
        m_files.InsertItem((int)i, m_Files[i].name);
        m_files.SetItemText((int)i, 1, size);
    }
    // The list replaces the editor only after the blob has been accepted.
    ShowBodyControl(TRUE);
    return TRUE;
}

BOOL CViewMessageDlg::ShowBody(const SHistoryItemRecord& record) {
    CWnd* label = GetDlgItem(IDC_VIEW_LABEL);
    m_Files.clear();
    // Undoes what a previous transfer left behind, since the same controls serve each item the
    // viewer steps through.
    ShowBodyControl(FALSE);
    if (IsTextBody(record.kind)) {
        if (!TextFromBlob(record.data, record.size, 0, m_strText)) return FALSE;
        m_edit.SetMessageText(m_strText);
        m_edit.SetSel(0, 0);  // shown, not marked for copying
        if (label) label->ShowWindow(SW_HIDE);
        return TRUE;
    }
    // The label shows the stored description unless a kind below decodes something better.
    CString text = record.description;
    if (record.kind == 33) {
        CString stored;
        if (!ShowTransfer(record, stored)) return FALSE;
        text = GetAsciiText(stored, 0);
    }
    if (record.kind == 48) {
        SCreditCard card;
        CString stored;
        if (!ReadDeal(record, card, stored)) return FALSE;
        text = GetAsciiText(stored, 0);
        m_edit.SetWindowText(DealLines(card));
        if (label) {
            label->SetWindowText(text);
            label->ShowWindow(SW_SHOW);
        }
        // Returns here because the common ending would clear the editor that now holds the card's
        // lines.
        return TRUE;
    }
    if (record.kind == 43) {
        DWORD tag = 0, next = 0, bytes = 0;
        CString file;
        // The byte count follows the file name. For "a.wav" with its NUL the name's length is at
        // 4, its text at 8 and the count at 14.
        if (!ReadDword(record.data, record.size, 0, tag) || tag != kVoiceBlobTag ||
            !TextFromBlob(record.data, record.size, 4, file, &next) || !ReadDword(record.data, record.size, next, bytes))
            return FALSE;
        m_strFile = file;
        text.Format("File Name: %s\r\nFile size: %lu %s", (LPCSTR)file, bytes, (LPCSTR)GetStrByID(IDS_BYTES, NULL));
    }
    if (label) {
        label->SetWindowText(text);
        label->ShowWindow(SW_SHOW);
    }
    // Clears the text of the item shown before.
    m_edit.SetWindowText("");
    return TRUE;
}

void CViewMessageDlg::ShowItem(const SHistoryItemRecord& record) {
    const SHistoryContext& ctx = m_pHistory->Context();
    CString name = ctx.context.contacts ? ctx.context.contacts->GetDisplayName(record.uid) : CString();
    // A sender the contact list cannot name may still be named within the message text.
    if (name.IsEmpty()) CMessageEdit::GetNickFromText(m_strText, name);
    SetWindowText(TitleOf(record.kind, record.outgoing, record.uid, name));
    CString uid;
    uid.Format("%lu", record.uid);
    SetDlgItemText(IDC_VIEW_UID, uid);
    SetDlgItemText(IDC_VIEW_NICK, record.uid < CHistoryDlg::kFirstUserUid ? CString("SYSTEM") : record.nick);
    CTime when((time_t)record.time);
    SetDlgItemText(IDC_VIEW_DATE, GetStrByID(IDS_DATE, NULL) + when.Format("%d/%m/%Y"));
    SetDlgItemText(IDC_VIEW_TIME, GetStrByID(IDS_TIME, NULL) + when.Format("%I:%M %p"));
    CWnd* action = GetDlgItem(IDOK);
    if (action == NULL) return;
    if (!m_pHistory->IsHistory()) action->SetWindowText(GetStrByID(IDS_EDIT, NULL));
    action->ShowWindow(record.uid < CHistoryDlg::kFirstUserUid ? SW_HIDE : SW_SHOW);
}

void CViewMessageDlg::UpdateButtons() {
    int count = m_pHistory->Rows().Count();
    CWnd* next = GetDlgItem(IDC_VIEW_NEXT);
    CWnd* back = GetDlgItem(IDC_VIEW_BACK);
    // Taken before the buttons change, because disabling the focused one can lose the focus. At
    // the last row, for instance, Next goes grey and the focus moves to Cancel, so the keyboard
    // keeps working.
    CWnd* focus = GetFocus();
    if (next) next->EnableWindow(m_nRow + 1 < count);
    if (back) back->EnableWindow(m_nRow > 0);
    // Editing an outbox item comes with the compose window.
    CWnd* action = GetDlgItem(IDOK);
    if (action) action->EnableWindow(m_pHistory->IsHistory() && m_pHistory->Context().showMessageWindow != nullptr);
    if (focus && !focus->IsWindowEnabled()) GetDlgItem(IDCANCEL)->SetFocus();
}

// A step past either end does nothing. The list's selection moves first, so it follows the viewer.
void CViewMessageDlg::Move(int step) {
    int row = m_nRow + step;
    if (row < 0 || row >= m_pHistory->Rows().Count()) return;
    m_pHistory->SelectRow(row);
    if (!LoadItem(row)) {
        if (m_bModal) EndDialog(IDCANCEL);
        else DestroyWindow();
    }
}

void CViewMessageDlg::OnOK() {
    const SHistoryContext& ctx = m_pHistory->Context();
    // An outbox item, a missing callback or a system sender leaves the viewer open.
    if (!m_pHistory->IsHistory() || !ctx.showMessageWindow || m_dwUid < CHistoryDlg::kFirstUserUid) return;
    // Copied so that no member is read once the viewer has closed; ctx belongs to the history
    // dialog and remains valid.
    DWORD uid = m_dwUid;
    if (m_bModal) EndDialog(IDOK);
    else DestroyWindow();
    ctx.showMessageWindow(uid);
}

BOOL CViewMessageDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    // Only clicks on Next and Back are handled here; other commands and notifications go to the
    // base class.
    if (HIWORD(wParam) == BN_CLICKED) {
        if (LOWORD(wParam) == IDC_VIEW_NEXT) {
            Next();
            return TRUE;
        }
        if (LOWORD(wParam) == IDC_VIEW_BACK) {
            Back();
            return TRUE;
        }
    }
    return CBaseDialog::OnCommand(wParam, lParam);
}
