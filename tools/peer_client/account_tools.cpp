/*
 * Runs one-shot jobs against the local account: exporting a key, storing contacts and blocks,
 * queueing outbox texts and dumping stored items as text lines. The export needs only the crypto
 * layer and the registry. Each other job puts an OpenAccount on its stack, gives up if it is not
 * open, and lets its destructor close the database on whichever return is taken. A failure is
 * FALSE with a sentence in *error, so the caller must pass a valid pointer; success leaves *error
 * untouched.
 */
#include "account_tools.h"

#include <afx.h>
#include <quarry.h>
#include <quarry_history.h>
#include <quarry_sdb.h>
#include <quarry_stores.h>
#include <sigilon.h>
#include <tessel.h>

#include <stdio.h>

#include <vector>

#include "app/program_wiring.h"
#include "contacts/contact_history.h"

namespace {

const DWORD kMaxKeyFile = 4096;

// The account's database for the length of one tool.
class OpenAccount {
public:
    // m_Open is TRUE only while there is an SDB::Init to undo. A failing path sets *error and
    // leaves it FALSE, so callers need to test nothing but IsOpen.
    explicit OpenAccount(std::string* error) : m_Open(FALSE) {
        if (!SCrypto::InitSCrypto(NULL)) {
            *error = "the crypto layer did not start";
            return;
        }
        SDB::SetKeyFactory(&SProgramWiring::KeyFromStoredBlob);   // as the program opens it
        WORD rc = SDB::Init(NULL);
        // Code 5 counts as opened, just like 0. Any other code returns with m_Open still FALSE,
        // and the destructor then does not call Down.
        if (rc != 0 && rc != 5) {
            *error = "the local database did not open: " + std::string((LPCSTR)SDB::GetErrorString(rc));
            return;
        }
        m_Open = TRUE;
        // The database is already open at this point, so a missing account has to close it again.
        // Dropping the flag keeps the destructor from calling Down a second time.
        if (SDB::GetActiveUser() == 0) {
            *error = "no active account in this prefix";
            m_Open = FALSE;
            SDB::Down();
        }
    }
    ~OpenAccount() {
        if (m_Open) SDB::Down();
    }
    BOOL IsOpen() const { return m_Open; }

private:
    BOOL m_Open;
};

// Fails on a file that cannot be opened, is empty or is longer than kMaxKeyFile. Once the file has
// opened, out is overwritten even when the answer is FALSE.
BOOL ReadSmallFile(const std::string& path, std::vector<BYTE>& out) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return FALSE;
    // The extra byte tells a full-sized file from one that is too long: 4096 bytes read as n =
    // 4096 and pass, while 5000 bytes fill the buffer with n = 4097 and are refused.
    out.assign(kMaxKeyFile + 1, 0);
    size_t n = fread(out.data(), 1, out.size(), f);
    fclose(f);
    if (n == 0 || n > kMaxKeyFile) return FALSE;
    out.resize(n);
    return TRUE;
}

}  // namespace

BOOL ExportOwnPublicKey(const std::string& path, std::string* error) {
    if (!SCrypto::InitSCrypto(NULL)) {
        *error = "the crypto layer did not start";
        return FALSE;
    }
    SCrypto crypto(GetRegFullPath(1), HKEY_CURRENT_USER);
    CryptoKey key;
    if (!crypto.LoadKey("PersonalKey", key)) {
        *error = "no personal key in this prefix";
        return FALSE;
    }
    // The length is asked for first, and the copy must then fill exactly that many bytes. A length
    // of zero is refused before the buffer is used.
    std::vector<BYTE> blob(key.GetPLength());
    if (blob.empty() || key.GetPBlob(blob.data(), (DWORD)blob.size()) != blob.size()) {
        *error = "the public key cannot be had";
        return FALSE;
    }
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) {
        *error = "cannot write " + path;
        return FALSE;
    }
    BOOL ok = fwrite(blob.data(), 1, blob.size(), f) == blob.size();
    // Buffered bytes may reach the disk only in fclose, so its result counts too. It stands first
    // in the condition so that the file is closed even after a short write.
    ok = fclose(f) == 0 && ok;
    if (!ok) *error = "cannot write " + path;
    return ok;
}

// The key file is checked before the database is opened, so a bad file changes nothing. The
// contact is stored before its key, so a failure in the key step comes when the contact is already
// in the list.
BOOL AddLocalContact(DWORD uid, const std::string& nick, const std::string& keyPath, std::string* error,
                     const std::string& group, const std::string& display) {
    std::vector<BYTE> key;
    if (!ReadSmallFile(keyPath, key)) {
        *error = "no key in " + keyPath;
        return FALSE;
    }
    // A trial import into a throwaway key shows that the blob can be read. HasPrivate then turns
    // away a file that carries a private half, which has no place in a contact's entry.
    CryptoKey check;
    if (!SCrypto::InitSCrypto(NULL) || !SCrypto::SetBlob(&check, key.data(), (DWORD)key.size()) ||
        check.HasPrivate()) {
        *error = keyPath + " does not hold a public key";
        return FALSE;
    }
    OpenAccount account(error);
    if (!account.IsOpen()) return FALSE;
    ContactListItem item;
    item.m_dwUID = uid;
    item.m_bStatus = 2;
    item.m_strGroup = group.empty() ? "Contacts" : group.c_str();
    item.m_strNick = nick.c_str();
    // The nick is set in both records, but only the one in info is joined with the display name
    // below; item keeps the plain nick.
    UserInfo info(uid);
    info.m_strNick = nick.c_str();
    // The database keeps the display name joined to the stored nick.
    if (!display.empty() && !SDB::ChangeDisplayName(info.m_strNick, display.c_str(), "*|")) {
        *error = "the display name holds the separator";
        return FALSE;
    }
    if (WORD rc = SDBContactList().AddToContactList(item, info)) {
        *error = "the contact was not stored: " + std::string((LPCSTR)SDB::GetErrorString(rc));
        return FALSE;
    }
    DWORD handle = 0;
    WORD rc = SDBUserInfo().SetKey(uid, key.data(), (DWORD)key.size(), handle);
    // The handle is wanted only as proof that the key was taken. It is released before the result
    // is tested, so the failing path does not leak it; a zero handle is a failure even when rc is
    // 0.
    if (handle) SCrypto::DestroyKey(handle);
    if (rc != 0 || handle == 0) {
        *error = "the contact's key was not stored";
        return FALSE;
    }
    return TRUE;
}

BOOL BlockUser(DWORD uid, std::string* error) {
    OpenAccount account(error);
    if (!account.IsOpen()) return FALSE;
    SIgnoreListItem item(uid);
    item.m_strNick.Format("%lu", (unsigned long)uid);
    SDBIgnoreList list;
    if (WORD rc = list.Add(item)) {
        *error = "the ignore list was not written: " + std::string((LPCSTR)SDB::GetErrorString(rc));
        return FALSE;
    }
    // The write is proved by reading it back: the lookup must succeed with 0 and also set blocked.
    BYTE blocked = 0;
    if (list.IsBlocked(uid, blocked) != 0 || !blocked) {
        *error = "the ignore list does not hold the user after the write";
        return FALSE;
    }
    return TRUE;
}

namespace {

// The text of a stored text item: its data after the length, to the NUL.
std::string ItemText(const HistoryItem& item) {
    // The text starts after four bytes of length, so 4 bytes or fewer hold none. The stored length
    // is not used; the scan is bounded by the data size. With 10 bytes of data, "hi" and a NUL
    // give n = 2, and six bytes without a NUL give n = 6.
    if (item.m_pData == NULL || item.m_dwDataSize <= 4) return std::string();
    const char* text = reinterpret_cast<const char*>(item.m_pData + 4);
    DWORD n = 0;
    while (n < item.m_dwDataSize - 4 && text[n] != '\0') ++n;
    return std::string(text, n);
}

// Line breaks and the like would split a log line.
std::string OneLine(std::string text) {
    // Without the unsigned cast, bytes from 0x80 up would be negative where char is signed, and
    // accented letters would turn into dots. The cut below is at 200 bytes, not characters.
    for (char& c : text)
        if ((unsigned char)c < 0x20) c = '.';
    return text.substr(0, 200);
}

// An existing file is replaced. Empty lines still produce an empty file and TRUE, so a dump that
// found nothing leaves a file behind.
BOOL WriteLines(const std::string& path, const std::string& lines, std::string* error) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) {
        *error = "cannot write " + path;
        return FALSE;
    }
    BOOL ok = fwrite(lines.data(), 1, lines.size(), f) == lines.size();
    ok = fclose(f) == 0 && ok;
    if (!ok) *error = "cannot write " + path;
    return ok;
}

}  // namespace

BOOL DumpHistory(DWORD uid, WORD kind, const std::string& path, std::string* error) {
    OpenAccount account(error);
    if (!account.IsOpen()) return FALSE;
    CPtrList items;
    if (WORD rc = SDBHistory().GetLastItems(uid, kind, 10000, items, TRUE)) {
        DeleteHistoryItems(items);
        // These two codes mean that nothing is stored, which is not an error: control goes on to
        // WriteLines. Other codes end the dump without touching the file.
        if (rc != QR_NO_DATA && rc != QR_NOT_FOUND) {
            *error = "the history was not read: " + std::string((LPCSTR)SDB::GetErrorString(rc));
            return FALSE;
        }
    }
    std::string lines;
    POSITION pos = items.GetHeadPosition();
    while (pos != NULL) {
        const HistoryItem* item = static_cast<const HistoryItem*>(items.GetNext(pos));
        char head[160];
        _snprintf(head, sizeof head, "history uid=%lu id=%lu kind=%u out=%u checked=%u time=%lu name=",
                  (unsigned long)item->m_dwUID, (unsigned long)item->m_dwID, (unsigned)item->m_wKind,
                  (unsigned)item->m_bOutgoing, (unsigned)item->m_bChecked, (unsigned long)item->m_dwTime);
        // _snprintf writes no NUL when the output fills the buffer, so the last byte is set by
        // hand.
        head[sizeof head - 1] = 0;
        lines += head + OneLine((LPCSTR)item->m_strName) + " text=" + OneLine(ItemText(*item)) + "\n";
    }
    DeleteHistoryItems(items);
    return WriteLines(path, lines, error);
}

BOOL AddOutboxText(DWORD uid, const std::string& text, BOOL onlyOnline, std::string* error) {
    OpenAccount account(error);
    if (!account.IsOpen()) return FALSE;
    OutboxItem item;
    item.m_dwUID = uid;
    // DumpOutbox asks for the same kind, 12; change the two together or the dump will miss what is
    // stored here.
    item.m_wKind = 12;
    item.m_strNick.Format("%lu", (unsigned long)uid);
    item.m_nMode = OutboxItem::MODE_NEXT_ONLINE;
    item.m_bOnlyOnline = onlyOnline ? 1 : 0;
    item.m_bSendMinimized = 1;
    if (WORD rc = item.Store(text.c_str())) {
        *error = "the outbox item was not stored: " + std::string((LPCSTR)SDB::GetErrorString(rc));
        return FALSE;
    }
    return TRUE;
}

BOOL DumpOutbox(DWORD uid, const std::string& path, std::string* error) {
    OpenAccount account(error);
    if (!account.IsOpen()) return FALSE;
    CPtrList items;
    if (WORD rc = SDBOutbox().GetItemList(uid, 12, items)) {
        DeleteHistoryItems(items);
        if (rc != QR_NO_DATA && rc != QR_NOT_FOUND) {
            *error = "the outbox was not read: " + std::string((LPCSTR)SDB::GetErrorString(rc));
            return FALSE;
        }
    }
    std::string lines;
    POSITION pos = items.GetHeadPosition();
    while (pos != NULL) {
        const OutboxItem* item = static_cast<const OutboxItem*>(items.GetNext(pos));
        CString text;
        // The text is fetched by a separate call for each item, while the head is built from
        // fields of the item itself.
        LoadOutboxItemText(item, text);
        char head[96];
        _snprintf(head, sizeof head, "outbox uid=%lu id=%lu only=%u text=", (unsigned long)item->m_dwUID,
                  (unsigned long)item->m_dwID, (unsigned)item->m_bOnlyOnline);
        head[sizeof head - 1] = 0;
        lines += head + OneLine((LPCSTR)text) + "\n";
    }
    DeleteHistoryItems(items);
    return WriteLines(path, lines, error);
}
