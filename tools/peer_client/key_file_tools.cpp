/*
 * Makes key files and lists contacts, one independent function per task, each returning FALSE with
 * a reason in error. The two that make key files start the crypto layer first, fill an
 * SKeyFileSource and leave the writing to SKeyFile. Those that need the account's data hold an
 * AccountDb for the whole call, so the local database closes on every return path.
 */
#include "key_file_tools.h"

#include <afx.h>
#include <quarry.h>
#include <quarry_sdb.h>
#include <quarry_stores.h>
#include <sigilon.h>
#include <tessel.h>

#include <stdio.h>
#include <stdlib.h>

#include "app/key_file_mail.h"
#include "app/program_wiring.h"
#include "keyfile/key_file.h"

namespace {

BOOL WriteText(const std::string& path, const std::string& text, std::string* error) {
    FILE* f = fopen(path.c_str(), "wb");
    BOOL ok = f != NULL && fwrite(text.data(), 1, text.size(), f) == text.size();
    // Buffered bytes may reach the disk only at fclose, so its result counts too. Binary mode
    // keeps key blobs free of newline translation.
    if (f && fclose(f) != 0) ok = FALSE;
    if (!ok) *error = "cannot write " + path;
    return ok;
}

std::string Hex(const BYTE* data, DWORD n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (DWORD i = 0; i < n; ++i) {
        // The high half comes first: 0x3F becomes "3f".
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

// Line breaks and blanks would split the line's fields.
std::string Field(const CString& text) {
    std::string s((LPCSTR)text, (size_t)text.GetLength());
    // The cast keeps letters above 0x7F, which a signed char would make negative and so turn into
    // underscores. "My group" becomes "My_group", and the result is cut to 100 bytes.
    for (char& c : s)
        if ((unsigned char)c <= 0x20) c = '_';
    return s.substr(0, 100);
}

// The local database of the active account while the object lives.
class AccountDb {
public:
    // A constructor cannot return a failure, so callers must ask IsOpen before they use the
    // database.
    explicit AccountDb(std::string* error) : m_Open(FALSE) {
        SDB::SetKeyFactory(&SProgramWiring::KeyFromStoredBlob);
        WORD rc = SDB::Init(NULL);
        // Results 0 and 5 both go on as opened, and Down is owed from then on.
        if (rc != 0 && rc != 5) {
            *error = "the local database did not open: " + std::string((LPCSTR)SDB::GetErrorString(rc));
            return;
        }
        m_Open = TRUE;
        if (SDB::GetActiveUser() == 0) {
            *error = "no active account in this prefix";
            // Closed here at once; clearing m_Open keeps the destructor from calling Down a second
            // time.
            SDB::Down();
            m_Open = FALSE;
        }
    }
    ~AccountDb() {
        if (m_Open) SDB::Down();
    }
    BOOL IsOpen() const { return m_Open; }

private:
    BOOL m_Open;
};

}  // namespace

BOOL WriteForeignKeyFile(DWORD uid, const std::string& password, const std::string& server, DWORD port,
                         const std::string& path, const std::string& publicPath, std::string* error) {
    if (!SCrypto::InitSCrypto(NULL)) {
        *error = "the crypto layer did not start";
        return FALSE;
    }
    CryptoKey key;
    if (!SCrypto::GenXKey(key)) {
        *error = "no key could be made";
        return FALSE;
    }
    SKeyFileSource source;
    source.uid = uid;
    // The source takes just the handle, so key has to stay alive until the export is done.
    source.hPersonalKey = key.GetHandle();
    source.settings.m_ServerAddress = server.c_str();
    source.settings.m_ServerPort = port;
    source.withContacts = FALSE;
    if (SKeyFile::ExportWithPassword(path.c_str(), source, password.c_str()) != 1) {
        *error = "the key file was not written (uid, server or password refused?)";
        return FALSE;
    }
    // The key file is already written at this point, so a later failure with the public half
    // returns FALSE but leaves that file in place.
    if (publicPath.empty()) return TRUE;
    std::string blob(key.GetPLength(), '\0');
    // The blob's size is asked for first; an empty blob, or a second call that returns another
    // length, is refused rather than written.
    if (blob.empty() || key.GetPBlob((BYTE*)&blob[0], (DWORD)blob.size()) != blob.size()) {
        *error = "the public key cannot be had";
        return FALSE;
    }
    return WriteText(publicPath, blob, error);
}

BOOL ExportAccountKeyFile(const std::string& path, const std::string& password, std::string* error) {
    if (!SCrypto::InitSCrypto(NULL)) {
        *error = "the crypto layer did not start";
        return FALSE;
    }
    CryptoKey key;
    SCrypto crypto(GetRegFullPath(1), HKEY_CURRENT_USER);
    // The stored key is loaded before the database is opened, so a prefix without one fails
    // without touching the database.
    if (!crypto.LoadKey("PersonalKey", key)) {
        *error = "no personal key in this prefix";
        return FALSE;
    }
    // Declared after key, so the database closes first when the function ends, and only after the
    // export has run.
    AccountDb db(error);
    if (!db.IsOpen()) return FALSE;
    SKeyFileSource source;
    source.uid = SDB::GetActiveUser();
    source.hPersonalKey = key.GetHandle();
    source.settings.Load();
    FillKeyFileMail(&source.mail);
    if (SKeyFile::ExportWithPassword(path.c_str(), source, password.c_str()) != 1) {
        *error = "the key file was not written";
        return FALSE;
    }
    return TRUE;
}

BOOL DumpContacts(const std::string& path, std::string* error) {
    AccountDb db(error);
    if (!db.IsOpen()) return FALSE;
    CContactItemList items;
    if (WORD rc = SDBContactList().GetContactList(items)) {
        *error = "the contact list was not read: " + std::string((LPCSTR)SDB::GetErrorString(rc));
        return FALSE;
    }
    std::string lines;
    for (POSITION p = items.GetHeadPosition(); p;) {
        ContactListItem& item = items.GetNext(p);
        // The list hands over a key handle with each contact. It is not needed here, since the hex
        // comes from the stored bytes, so it is destroyed and zeroed at once to leave no stale
        // handle in the item.
        if (item.m_dwPublicKey) SCrypto::DestroyKey(item.m_dwPublicKey);
        item.m_dwPublicKey = 0;
        BYTE* key = NULL;
        DWORD keyLength = 0;
        std::string hex;
        // When the read fails or finds no key, hex stays empty and the line is still written; free
        // accepts the null pointer.
        if (SDBUserInfo().GetKey(item.m_dwUID, &key, &keyLength) == 0 && key) hex = Hex(key, keyLength);
        free(key);
        // The stored nick holds the display name after its separator.
        CString nick = item.m_strNick, display;
        // The nick is cut only when a display part was found; otherwise it stays the whole stored
        // string.
        if (SDB::ExtractFromNick(item.m_strNick, 1, "*|", display)) SDB::ExtractFromNick(item.m_strNick, 0, "*|", nick);
        lines += "contact uid=" + std::to_string(item.m_dwUID) + " group=" + Field(item.m_strGroup) +
                 " nick=" + Field(nick) + " display=" + Field(display) + " key=" + hex + "\n";
    }
    // The lines are gathered first, so a list that cannot be read leaves an existing file at path
    // as it was.
    return WriteText(path, lines, error);
}
