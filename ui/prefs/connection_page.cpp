// The connection page's fields, checks and the wizard's Next.
#include "windows/program_strings.h"

#include "prefs/connection_page.h"

#include <tessel.h>

BEGIN_MESSAGE_MAP(CPrefConnectionPage, CPrefPage)
ON_BN_CLICKED(IDC_CONN_PROXY, OnProxyCheck)
ON_CBN_SELCHANGE(IDC_CONN_PROXY_TYPE, OnTypeChange)
END_MESSAGE_MAP()

namespace {

// The position in this table is the combo's row and is also used as the proxy type, so the order
// must follow the PROXY_ values. HTTPS has no row of its own.
const char* const kTypeNames[] = {"SOCKS Version 4", "SOCKS Version 5", "HTTP Proxy"};

}  // namespace

// Copies the settings under edit as they are when the page is built. OnNext compares with this
// copy to see whether anything was set.
CPrefConnectionPage::CPrefConnectionPage(const SWindowContext& context)
    : m_bConfigured(FALSE), m_ctx(context), m_ShownType(PROXY_SOCKS5) {
    if (SConnectionSettings* s = Edit()) m_Original = *s;
}

// Asked for again at each use, since the pointer can be replaced during the page's life. The
// result may be NULL, and the callers check for it.
SConnectionSettings* CPrefConnectionPage::Edit() const { return m_ctx.settings->EditSettings(); }

int CPrefConnectionPage::Box(int textId, UINT type) {
    CString text = GetStrByID(textId, NULL), caption = GetStrByID(IDS_CAPTION, NULL);
    return m_ctx.opener->ShowMessageBox(text, caption, type, GetSafeHwnd());
}

CString CPrefConnectionPage::GetTitle() { return GetStrByID(IDS_CONN_PAGE_TITLE, NULL); }

BOOL CPrefConnectionPage::OnInitDialog() {
    CPrefPage::OnInitDialog();
    SConnectionSettings* s = Edit();
    // Keeps the group box from painting over the controls that lie inside it.
    if (CWnd* group = GetDlgItem(IDC_CONN_GROUP)) group->ModifyStyle(0, WS_CLIPSIBLINGS);
    CComboBox* types = (CComboBox*)GetDlgItem(IDC_CONN_PROXY_TYPE);
    CComboBox* ports = (CComboBox*)GetDlgItem(IDC_CONN_SERVER_PORT);
    for (const char* name : kTypeNames) types->AddString(name);
    CString text;
    // Row 0 is the port the settings hold now, and rows 1 to kPortCount are the fixed list. The
    // row number is therefore the value of m_PortIndex: row 2 is ListPort(2).
    text.Format("%lu", (unsigned long)(s ? s->m_ServerPort : SConnectionSettings::kDefaultServerPort));
    ports->AddString(text);
    for (int i = 1; i <= SConnectionSettings::kPortCount; ++i) {
        text.Format("%lu", (unsigned long)SConnectionSettings::ListPort(i));
        ports->AddString(text);
    }
    SendDlgItemMessage(IDC_CONN_PROXY_ADDRESS, EM_LIMITTEXT, 64, 0);
    SendDlgItemMessage(IDC_CONN_PROXY_USER, EM_LIMITTEXT, 32, 0);
    SendDlgItemMessage(IDC_CONN_PROXY_PASSWORD, EM_LIMITTEXT, 32, 0);
    if (s) {
        // Any non-zero value becomes TRUE, the form in which OnApply stores the check box.
        s->m_bUseProxy = s->m_bUseProxy ? TRUE : FALSE;
        CheckDlgButton(IDC_CONN_PROXY, s->m_bUseProxy ? BST_CHECKED : BST_UNCHECKED);
        // An index beyond the list falls back to row 0, the current port.
        ports->SetCurSel(s->m_PortIndex <= (DWORD)SConnectionSettings::kPortCount ? (int)s->m_PortIndex : 0);
        // A stored HTTPS proxy stays one until another type is picked.
        m_ShownType = s->m_ProxyType <= PROXY_HTTPS ? s->m_ProxyType : PROXY_SOCKS5;
        types->SetCurSel(m_ShownType <= PROXY_HTTP ? (int)m_ShownType : PROXY_HTTP);
        SetDlgItemText(IDC_CONN_PROXY_USER, s->m_ProxyUser);
        SetDlgItemText(IDC_CONN_PROXY_PASSWORD, s->m_ProxyPassword);
        CheckDlgButton(IDC_CONN_FIREWALL, s->m_bUseFirewall ? BST_CHECKED : BST_UNCHECKED);
        ShowSlot(m_ShownType);
    }
    // Comes last because it reads the check box and the type combo filled above.
    Enable();
    return TRUE;
}

// The type the fields stand for. When the combo has no usable selection, the last known type
// holds.
DWORD CPrefConnectionPage::ShownType() {
    int sel = (int)SendDlgItemMessage(IDC_CONN_PROXY_TYPE, CB_GETCURSEL, 0, 0);
    if (sel < 0 || sel > PROXY_HTTP) return m_ShownType;
    // The combo shows HTTP for a kept HTTPS proxy.
    if (m_ShownType == PROXY_HTTPS && sel == PROXY_HTTP) return PROXY_HTTPS;
    return (DWORD)sel;
}

// Follows the check box and the type. With the proxy on and SOCKS 4 chosen, address and port are
// open but user and password are grey; with the proxy off, all of them are grey.
void CPrefConnectionPage::Enable() {
    BOOL on = IsDlgButtonChecked(IDC_CONN_PROXY) == BST_CHECKED;
    DWORD type = ShownType();
    // Credentials serve SOCKS 5 and the HTTP proxies (Basic authentication).
    BOOL credentials = on && type != PROXY_SOCKS4;
    for (UINT id : {(UINT)IDC_CONN_PROXY_TYPE, (UINT)IDC_CONN_PROXY_ADDRESS, (UINT)IDC_CONN_PROXY_PORT, 1565u, 1567u, 1569u})
        if (CWnd* w = GetDlgItem(id)) w->EnableWindow(on);
    for (UINT id : {(UINT)IDC_CONN_PROXY_USER, (UINT)IDC_CONN_PROXY_PASSWORD, 1570u, 1571u})
        if (CWnd* w = GetDlgItem(id)) w->EnableWindow(credentials);
}

// Each type has its own address and port, so switching between types loses nothing. Port text that
// is not a number is stored as 0.
void CPrefConnectionPage::StoreSlot(DWORD type) {
    SConnectionSettings* s = Edit();
    if (!s) return;
    CString address;
    GetDlgItemText(IDC_CONN_PROXY_ADDRESS, address);
    DWORD port = GetDlgItemInt(IDC_CONN_PROXY_PORT, NULL, FALSE);
    // The default case is the HTTPS slot, which has no row in the combo.
    switch (type) {
        case PROXY_SOCKS4: s->m_Socks4Address = address; s->m_Socks4Port = port; break;
        case PROXY_SOCKS5: s->m_Socks5Address = address; s->m_Socks5Port = port; break;
        case PROXY_HTTP: s->m_HttpAddress = address; s->m_HttpPort = port; break;
        default: s->m_HttpsAddress = address; s->m_HttpsPort = port; break;
    }
}

void CPrefConnectionPage::ShowSlot(DWORD type) {
    SConnectionSettings* s = Edit();
    if (!s) return;
    // The HTTPS slot is the starting value, and the cases replace it for the other three types.
    const CString* address = &s->m_HttpsAddress;
    DWORD port = s->m_HttpsPort;
    switch (type) {
        case PROXY_SOCKS4: address = &s->m_Socks4Address; port = s->m_Socks4Port; break;
        case PROXY_SOCKS5: address = &s->m_Socks5Address; port = s->m_Socks5Port; break;
        case PROXY_HTTP: address = &s->m_HttpAddress; port = s->m_HttpPort; break;
        default: break;
    }
    SetDlgItemText(IDC_CONN_PROXY_ADDRESS, *address);
    SetDlgItemInt(IDC_CONN_PROXY_PORT, port, FALSE);
}

// When this runs the combo already shows the new type while the fields still hold the old one's
// address. They must go into the old slot before m_ShownType changes: going from SOCKS 4 to SOCKS
// 5 saves the SOCKS 4 fields first, then shows those of SOCKS 5.
void CPrefConnectionPage::OnTypeChange() {
    StoreSlot(m_ShownType);
    int sel = (int)SendDlgItemMessage(IDC_CONN_PROXY_TYPE, CB_GETCURSEL, 0, 0);
    // Takes the row as it is, not through ShownType, which would turn a picked HTTP back into a
    // kept HTTPS.
    m_ShownType = sel >= 0 && sel <= PROXY_HTTP ? (DWORD)sel : PROXY_SOCKS5;
    ShowSlot(m_ShownType);
    Enable();
}

// Runs for Back as well as Next, so a bad proxy entry holds the user on the page in both
// directions. Both checks come before the first write, so a refused entry leaves the settings
// untouched. With the proxy off the fields are stored unchecked.
BOOL CPrefConnectionPage::OnApply() {
    SConnectionSettings* s = Edit();
    if (!s || !UpdateData(TRUE)) return FALSE;
    BOOL on = IsDlgButtonChecked(IDC_CONN_PROXY) == BST_CHECKED;
    if (on) {
        BOOL ok = FALSE;
        UINT port = GetDlgItemInt(IDC_CONN_PROXY_PORT, &ok, FALSE);
        // ok is FALSE for an empty field or one that is not a number. 65535 passes, 65536 is
        // refused.
        if (!ok || port < 1 || port > 65535) {
            Box(IDS_CONN_BAD_PORT, MB_OK | MB_ICONEXCLAMATION);
            GetDlgItem(IDC_CONN_PROXY_PORT)->SetFocus();
            return FALSE;
        }
        CString address;
        GetDlgItemText(IDC_CONN_PROXY_ADDRESS, address);
        address.TrimLeft();
        address.TrimRight();
        // Blanks alone count as no address.
        if (address.IsEmpty()) {
            Box(IDS_CONN_BAD_ADDRESS, MB_OK | MB_ICONEXCLAMATION);
            GetDlgItem(IDC_CONN_PROXY_ADDRESS)->SetFocus();
            return FALSE;
        }
    }
    // The type is settled once and then used for both the slot and m_ProxyType, so the stored type
    // always points at the slot just written.
    m_ShownType = ShownType();
    StoreSlot(m_ShownType);
    s->m_bUseProxy = on;
    s->m_ProxyType = m_ShownType;
    int portSel = (int)SendDlgItemMessage(IDC_CONN_SERVER_PORT, CB_GETCURSEL, 0, 0);
    // Without a selection the combo answers -1, which is stored as 0, the current port's row.
    s->m_PortIndex = portSel > 0 ? (DWORD)portSel : 0;
    GetDlgItemText(IDC_CONN_PROXY_USER, s->m_ProxyUser);
    GetDlgItemText(IDC_CONN_PROXY_PASSWORD, s->m_ProxyPassword);
    s->m_bUseFirewall = IsDlgButtonChecked(IDC_CONN_FIREWALL) == BST_CHECKED;
    return TRUE;
}

// Applies first, so that the comparison sees what the fields hold now. The step goes on when the
// settings differ from m_Original or m_bConfigured is set; an untouched page shows the message and
// stays.
BOOL CPrefConnectionPage::OnNext() {
    if (!OnApply()) return FALSE;
    SConnectionSettings* s = Edit();
    if (m_bConfigured || (s && !s->IsEqual(m_Original))) return TRUE;
    // The automatic configuration is not part of this build: either answer stays.
    Box(IDS_CONN_NOT_SET, MB_YESNO | MB_ICONEXCLAMATION);
    return FALSE;
}
