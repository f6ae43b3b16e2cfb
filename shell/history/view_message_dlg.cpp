#include "history/view_message_dlg.h"

#include <tessel.h>

#include <cstring>

#include "contacts/contact_list.h"
#include "quarry.h"

namespace {

struct KindTitles {
    WORD kind;
    UINT outgoing, incoming;
};
const KindTitles kTitles[] = {{12, 10079, 10076}, {31, 10078, 10077}, {33, 10080, 10075}, {39, 3001, 3000},
                              {43, 10289, 10294}, {48, 10313, 10314}, {62, 10377, 10378}};

const DWORD kVoiceBlobTag = 1;

BOOL ReadDword(const BYTE* data, DWORD size, DWORD offset, DWORD& out) {
    if (offset > size || size - offset < 4) return FALSE;
    out = (DWORD)data[offset] | ((DWORD)data[offset + 1] << 8) | ((DWORD)data[offset + 2] << 16) |
          ((DWORD)data[offset + 3] << 24);
    return TRUE;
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
}

BOOL CViewMessageDlg::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    m_edit.InitFormat();
    m_edit.SetReadOnly(TRUE);
    if (!LoadItem(m_nRow)) {
        EndDialog(IDCANCEL);
        if (!m_bModal) DestroyWindow();
        return FALSE;
    }
    return TRUE;
}

BOOL CViewMessageDlg::TextFromBlob(const BYTE* data, DWORD size, DWORD offset, CString& out, DWORD* next) {
    DWORD length = 0;
    if (data == NULL || !ReadDword(data, size, offset, length)) return FALSE;
    DWORD start = offset + 4;
    if (length > size - start) return FALSE;
    out = CString((const char*)data + start, (int)length);
    // The stream's NUL behind the text, when it is there.
    DWORD end = start + length;
    if (end < size && data[end] == 0) ++end;
    if (next) *next = end;
    return TRUE;
}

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
    row = row < 0 ? 0 : row >= count ? count - 1 : row;
    SHistoryItemRecord record;
    if (!m_pHistory->GetSelectedItem(&record, row)) {
        Fail(QR_NOT_FOUND);
        return FALSE;
    }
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
    ShowItem(record);
    UpdateButtons();
    return TRUE;
}

BOOL CViewMessageDlg::ShowBody(const SHistoryItemRecord& record) {
    CWnd* label = GetDlgItem(IDC_VIEW_LABEL);
    if (IsTextBody(record.kind)) {
        if (!TextFromBlob(record.data, record.size, 0, m_strText)) return FALSE;
        m_edit.SetMessageText(m_strText);
        m_edit.SetSel(0, 0);  // shown, not marked for copying
        if (label) label->ShowWindow(SW_HIDE);
        return TRUE;
    }
    CString text = record.description;
    if (record.kind == 43) {
        DWORD tag = 0, next = 0, bytes = 0;
        CString file;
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
    m_edit.SetWindowText("");
    return TRUE;
}

void CViewMessageDlg::ShowItem(const SHistoryItemRecord& record) {
    const SHistoryContext& ctx = m_pHistory->Context();
    CString name = ctx.contacts ? ctx.contacts->GetDisplayName(record.uid) : CString();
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
    CWnd* focus = GetFocus();
    if (next) next->EnableWindow(m_nRow + 1 < count);
    if (back) back->EnableWindow(m_nRow > 0);
    // Editing an outbox item comes with the compose window.
    CWnd* action = GetDlgItem(IDOK);
    if (action) action->EnableWindow(m_pHistory->IsHistory() && m_pHistory->Context().showMessageWindow != nullptr);
    if (focus && !focus->IsWindowEnabled()) GetDlgItem(IDCANCEL)->SetFocus();
}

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
    if (!m_pHistory->IsHistory() || !ctx.showMessageWindow || m_dwUid < CHistoryDlg::kFirstUserUid) return;
    DWORD uid = m_dwUid;
    if (m_bModal) EndDialog(IDOK);
    else DestroyWindow();
    ctx.showMessageWindow(uid);
}

BOOL CViewMessageDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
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
