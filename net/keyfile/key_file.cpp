/*
 * Exports a user's key, connection settings, mail accounts and contacts to a key file under a
 * password, and imports such files again. Gather turns the live data into keyfile::Contents, which
 * the keyfile functions encode; on the way back they decode into Contents and Take copies that
 * into an SKeyFile. Export and Import get the password from a process-wide prompt, which must be
 * set first, and leave the work to the WithPassword variants. These four return 1 for success and
 * 0 for failure; 2 means that no password was given. The single-section calls use the same steps
 * on one section's bytes.
 */
#include "keyfile/key_file.h"

#include <quarry_sdb.h>
#include <scoped_handle.h>
#include <quarry_sounds.h>
#include <quarry_version.h>
#include <tessel.h>

#include <string>
#include <vector>

namespace {

// While this is NULL, Export and the import of formats 2 to 5 end with result 2.
SKeyPasswordPrompt g_Prompt = NULL;
// The cost exponent for new exports, shared by the whole process; importing does not consult it.
BYTE g_ExportLog2N = keyfile::kDefaultLog2N;

std::string Str(const CString& s) { return std::string((LPCSTR)s, (size_t)s.GetLength()); }

// SecureZeroMemory is used because a plain memset before the string dies may be optimised away.
// The length stays, so the string then holds zero bytes.
void WipeString(std::string& s) {
    if (!s.empty()) SecureZeroMemory(&s[0], s.size());
}

// GetBuffer first gives this string a buffer of its own if the text is shared, so other CStrings
// with the same text keep their value. Afterwards the string is empty.
void WipeCString(CString& s) {
    if (!s.IsEmpty()) SecureZeroMemory(s.GetBuffer(s.GetLength()), (size_t)s.GetLength());
    s.ReleaseBuffer(0);
}

// A whole file into memory, at most the key file's bound.
BOOL ReadWhole(const char* path, std::vector<BYTE>& out) {
    // Share mode 0 makes the open fail while another handle has the file open for reading or
    // writing.
    ScopedHandle f(CreateFileA(path, GENERIC_READ, 0, NULL, OPEN_EXISTING, FILE_FLAG_RANDOM_ACCESS, NULL));
    if (!f.IsValid()) return FALSE;
    LARGE_INTEGER size;
    // The size is checked before the buffer is allocated, so an oversized file costs no memory.
    BOOL ok = GetFileSizeEx(f.Get(), &size) && size.QuadPart <= (LONGLONG)keyfile::kMaxFile;
    if (ok) {
        out.resize((size_t)size.QuadPart);
        DWORD got = 0;
        // An empty file succeeds with an empty vector; a read that returns fewer bytes than the
        // size fails.
        ok = out.empty() || (ReadFile(f.Get(), out.data(), (DWORD)out.size(), &got, NULL) && got == out.size());
    }
    return ok;
}

// The older formats' check value: the password through the local
// database's keyed transform.
std::vector<uint8_t> LegacyCheck(const CString& password) {
    // Encode replaces the text it is given, so it works on a copy and the caller's password stays
    // intact. If it fails, the result is empty.
    CString text = password;
    std::vector<uint8_t> out;
    if (SDB::Encode(text, GenKey(password)) == 0) out.assign((LPCSTR)text, (LPCSTR)text + text.GetLength());
    WipeCString(text);
    return out;
}

// Moves a section into a malloc block that the caller owns and must release with free. The
// vector's bytes are zeroed after the copy. No data, as after a failed Gather, gives NULL and
// length 0.
BYTE* Handover(std::vector<uint8_t>& data, DWORD* length) {
    *length = (DWORD)data.size();
    if (data.empty()) return NULL;
    BYTE* p = (BYTE*)malloc(data.size());
    if (p) memcpy(p, data.data(), data.size());
    SecureZeroMemory(data.data(), data.size());
    return p;
}

// A type other than the three named falls to the HTTPS entry. ProxyPort must keep the same cases,
// or an address would be paired with another proxy's port.
CString ProxyAddress(const SConnectionSettings& s, DWORD type) {
    switch (type) {
    case PROXY_SOCKS4: return s.m_Socks4Address;
    case PROXY_SOCKS5: return s.m_Socks5Address;
    case PROXY_HTTP: return s.m_HttpAddress;
    default: return s.m_HttpsAddress;
    }
}

DWORD ProxyPort(const SConnectionSettings& s, DWORD type) {
    switch (type) {
    case PROXY_SOCKS4: return s.m_Socks4Port;
    case PROXY_SOCKS5: return s.m_Socks5Port;
    case PROXY_HTTP: return s.m_HttpPort;
    default: return s.m_HttpsPort;
    }
}

}  // namespace

int GetBuildNumber(CString version) { return keyfile::BuildNumber(version); }

SKeyFile::SKeyFile() : m_Flags(0), m_Uid(0), m_Contacts(10) {}

// Passwords still held by the object are zeroed before the members release their memory.
SKeyFile::~SKeyFile() {
    m_Contacts.RemoveAll();
    for (size_t i = 0; i < m_MailAccounts.m_Accounts.size(); ++i)
        WipeCString(m_MailAccounts.m_Accounts[i].m_Password);
    WipeCString(m_Settings.m_ProxyPassword);
}

void SKeyFile::SetPasswordPrompt(SKeyPasswordPrompt prompt) { g_Prompt = prompt; }

SKeyPasswordPrompt SKeyFile::GetPasswordPrompt() { return g_Prompt; }

void SKeyFile::SetExportCost(BYTE log2N) { g_ExportLog2N = log2N; }

DWORD SKeyFile::OwnBuild() { return (DWORD)GetBuildNumber(GetVersionInfo(3)); }

// Identifies the format from the file's bytes without a password, so Import can decide whether to
// prompt. Gives -1 for an unreadable file; flags is written only when a format was recognised.
int SKeyFile::CheckHeader(const char* path, DWORD* flags) {
    std::vector<BYTE> file;
    if (!path || !ReadWhole(path, file)) return -1;
    uint32_t f = 0;
    int format = keyfile::Probe(file.data(), file.size(), &f);
    if (format >= 0 && flags) *flags = f;
    return format;
}

DWORD SKeyFile::NextSection(const BYTE* file, DWORD size, DWORD* position, DWORD header[2], int format) {
    // DWORD and uint32_t are distinct types on Windows, so position and header go through local
    // copies and are written back after each call, whatever the result.
    uint32_t pos = *position, h[2] = {header[0], header[1]};
    uint32_t type = keyfile::NextSection(file, size, &pos, h, format);
    *position = pos;
    header[0] = h[0];
    header[1] = h[1];
    return type;
}

// ---------------------------------------------------------------- writing

BOOL SKeyFile::Gather(const SKeyFileSource& src, keyfile::Contents& c) {
    // What the reader would refuse is not written.
    if (src.uid < keyfile::kMinUid || !keyfile::IsSafeServerAddress(Str(src.settings.m_ServerAddress))) return FALSE;
    CryptoKey key(src.uid, src.hPersonalKey);
    // The length is asked first to size the buffer, and the second call must fill exactly that
    // many bytes; otherwise nothing is exported.
    DWORD n = key.GetXLength();
    if (n == 0 || n > keyfile::kMaxKeyBlob) return FALSE;
    c.personal.uid = src.uid;
    c.personal.keyBlob.resize(n);
    if (key.GetXBlob(c.personal.keyBlob.data(), n) != n) return FALSE;
    c.personal.server = Str(src.settings.m_ServerAddress);
    c.personal.port = src.settings.m_ServerPort;

    const SConnectionSettings& s = src.settings;
    c.proxy.useProxy = s.m_bUseProxy ? 1 : 0;
    // An out-of-range type is stored as SOCKS5. The address and port below are picked by the
    // stored type, not by the setting, so all three describe the same proxy.
    c.proxy.type = s.m_ProxyType <= keyfile::kMaxProxyType ? s.m_ProxyType : PROXY_SOCKS5;
    c.proxy.address = Str(ProxyAddress(s, c.proxy.type));
    c.proxy.port = ProxyPort(s, c.proxy.type);
    c.proxy.user = Str(s.m_ProxyUser);
    c.proxy.password = Str(s.m_ProxyPassword);

    c.mail.checkFlags = src.mail.m_CheckFlags;
    c.mail.period = src.mail.m_Period;
    for (size_t i = 0; i < src.mail.m_Accounts.size(); ++i) {
        const SKeyFileMailAccount& a = src.mail.m_Accounts[i];
        keyfile::MailAccount m;
        m.description = Str(a.m_Description);
        m.login = Str(a.m_Login);
        m.server = Str(a.m_Server);
        m.password = Str(a.m_Password);
        c.mail.accounts.push_back(m);
    }

    // The remaining steps need the contact database; without contacts the data gathered so far is
    // already complete.
    if (!src.withContacts) return TRUE;
    CContactItemList items;
    // A list that cannot be read gives a contact section without data.
    if (SDBContactList().GetContactList(items) != 0) return TRUE;
    for (POSITION p = items.GetHeadPosition(); p;) {
        ContactListItem& item = items.GetNext(p);
        keyfile::Contact k;
        k.uid = item.m_dwUID;
        k.group = Str(item.m_strGroup);
        // The database keeps the name the owner gave in the stored nick.
        k.displayName = Str(item.m_strDisplayName.IsEmpty() ? SDB::ExtractFromNick(item.m_strNick, 1)
                                                              : item.m_strDisplayName);
        k.props = item.m_dwProps;
        k.propsMarker = item.m_dwPropsMarker;
        SUserSoundEventList sounds;
        const SUserSoundEventList* list = item.m_pSounds;
        // Sounds already attached to the item win; the database is asked only when there are none.
        // If that fails too, list stays NULL and the loop adds nothing. The local sounds object
        // must outlive the loop, since list may point to it.
        if (!list && SDBUserSoundSettings().GetUserSoundSettings(item.m_dwUID, sounds) == 0) list = &sounds;
        for (int i = 0; list && i < list->GetCount(); ++i) {
            const SSoundEvent* e = list->GetEventSound(i);
            k.sounds.push_back({Str(e->m_strFileName), Str(e->m_strEventName), e->m_dwEventType});
        }
        c.contacts.push_back(k);
    }
    return TRUE;
}

// Gather runs in full here and in the other section writers, so an unusable key or server address
// yields NULL even for the proxy, mail or contact section.
BYTE* SKeyFile::WritePersonalSection(const SKeyFileSource& source, DWORD* length) {
    keyfile::Contents c;
    std::vector<uint8_t> out;
    if (Gather(source, c)) keyfile::EncodePersonal(c.personal, out);
    return Handover(out, length);
}

BYTE* SKeyFile::WriteProxySection(const SKeyFileSource& source, DWORD* length) {
    keyfile::Contents c;
    std::vector<uint8_t> out;
    if (Gather(source, c)) keyfile::EncodeProxy(c.proxy, out);
    WipeString(c.proxy.password);
    return Handover(out, length);
}

BYTE* SKeyFile::WriteMailSection(const SKeyFileSource& source, DWORD* length) {
    keyfile::Contents c;
    std::vector<uint8_t> out;
    if (Gather(source, c)) keyfile::EncodeMail(c.mail, out);
    return Handover(out, length);
}

BYTE* SKeyFile::WriteContactSection(const SKeyFileSource& source, DWORD* length) {
    keyfile::Contents c;
    std::vector<uint8_t> out;
    if (Gather(source, c)) keyfile::EncodeContacts(c.contacts, out);
    return Handover(out, length);
}

// Returns 2 before touching the disk when no prompt is set or the user does not confirm with OK.
int SKeyFile::Export(const char* path, const SKeyFileSource& source) {
    CString password;
    if (!g_Prompt || g_Prompt(KEY_PASSWORD_EXPORT, &password) != IDOK) return 2;
    int r = ExportWithPassword(path, source, password);
    WipeCString(password);
    return r;
}

// Builds the whole file in memory, writes it to a temporary file and then renames that over the
// target. Until the rename, an existing key file at path stays as it was, whichever step fails.
int SKeyFile::ExportWithPassword(const char* path, const SKeyFileSource& source, const CString& password) {
    // A file protected by nothing is no key file of ours.
    if (!path || !*path || password.IsEmpty()) return 0;
    keyfile::Contents c;
    std::vector<uint8_t> bytes;
    keyfile::KdfParams kdf;
    kdf.log2N = g_ExportLog2N;
    std::string pw = Str(password);
    BOOL ok = Gather(source, c) && keyfile::Write(c, pw, OwnBuild(), kdf, bytes);
    // Both wipes come before the test of ok, so the failure return passes them too.
    WipeString(pw);
    WipeString(c.proxy.password);
    if (!ok) return 0;

    // Beside the target, so that the rename stays on one volume.
    char folder[MAX_PATH] = {0}, temp[MAX_PATH] = {0};
    // For C:\keys\a.key the folder becomes C:\keys; for a bare a.key there is no backslash and the
    // current folder is used.
    lstrcpynA(folder, path, MAX_PATH);
    char* slash = strrchr(folder, '\\');
    if (slash) *slash = 0;
    else lstrcpyA(folder, ".");
    // With a unique number of 0 this call also creates the file, so CREATE_ALWAYS below reopens an
    // existing one, and each later failure has to delete it.
    if (!GetTempFileNameA(folder, "vkf", 0, temp)) return 0;
    ScopedHandle f(CreateFileA(temp, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL));
    DWORD wrote = 0;
    // A short write counts as failure. The flush puts the data on disk before the rename gives it
    // the target's name.
    ok = f.IsValid() && WriteFile(f.Get(), bytes.data(), (DWORD)bytes.size(), &wrote, NULL) &&
         wrote == bytes.size() && FlushFileBuffers(f.Get());
    // The handle must be closed first: it was opened without sharing, so the rename would fail
    // while it is open.
    f.Reset();
    ok = ok && MoveFileExA(temp, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!ok) DeleteFileA(temp);
    return ok ? 1 : 0;
}

// ---------------------------------------------------------------- reading

BOOL SKeyFile::TakePersonal(const keyfile::Personal& p, SKeyFile& out) {
    CryptoKey key;
    // A blob that does not load, or that holds no private key, is refused before anything in out
    // changes.
    if (!SCrypto::SetBlob(&key, p.keyBlob.data(), (DWORD)p.keyBlob.size()) || !key.HasPrivate()) return FALSE;
    out.m_Uid = p.uid;
    // Detach hands the key over to out, so the local object's destructor does not release it.
    out.m_Key.Attach(key.Detach());
    out.m_Key.SetUid(p.uid);
    out.m_Settings.m_ServerAddress = p.server.c_str();
    out.m_Settings.m_ServerPort = p.port;
    return TRUE;
}

void SKeyFile::TakeProxy(const keyfile::Proxy& p, SKeyFile& out) {
    SConnectionSettings& s = out.m_Settings;
    s.m_bUseProxy = p.useProxy ? TRUE : FALSE;
    s.m_ProxyUser = p.user.c_str();
    s.m_ProxyPassword = p.password.c_str();
    // The stored type also selects which address and port pair is filled below, with HTTPS as the
    // fallback, matching ProxyAddress and ProxyPort on export.
    s.m_ProxyType = p.type;
    // Only the proxy of the stored type comes back; the others keep their defaults.
    CString address = p.address.c_str();
    switch (p.type) {
    case PROXY_SOCKS4: s.m_Socks4Address = address, s.m_Socks4Port = p.port; break;
    case PROXY_SOCKS5: s.m_Socks5Address = address, s.m_Socks5Port = p.port; break;
    case PROXY_HTTP: s.m_HttpAddress = address, s.m_HttpPort = p.port; break;
    default: s.m_HttpsAddress = address, s.m_HttpsPort = p.port; break;
    }
}

// Replaces the accounts in out instead of adding to them, so a repeated import leaves no
// duplicates.
void SKeyFile::TakeMail(const keyfile::Mail& m, SKeyFile& out) {
    out.m_MailAccounts.m_CheckFlags = m.checkFlags;
    out.m_MailAccounts.m_Period = m.period;
    out.m_MailAccounts.m_Accounts.clear();
    for (const keyfile::MailAccount& a : m.accounts) {
        SKeyFileMailAccount k;
        k.m_Description = a.description.c_str();
        k.m_Login = a.login.c_str();
        k.m_Server = a.server.c_str();
        k.m_Password = a.password.c_str();
        out.m_MailAccounts.m_Accounts.push_back(k);
        // Clears the loop's own copy; the account just added keeps its password.
        WipeCString(k.m_Password);
    }
}

// Replaces the contact list in out. Contacts without sounds in the file keep the sound pointer
// that a new item starts with.
void SKeyFile::TakeContacts(const std::vector<keyfile::Contact>& list, SKeyFile& out) {
    out.m_Contacts.RemoveAll();
    for (const keyfile::Contact& k : list) {
        ContactListItem item;
        item.m_dwUID = k.uid;
        item.m_strGroup = k.group.c_str();
        item.m_strDisplayName = k.displayName.c_str();
        item.m_dwProps = k.props;
        item.m_dwPropsMarker = k.propsMarker;
        if (!k.sounds.empty()) {
            item.m_pSounds = new SUserSoundEventList;
            // Emptied first so that the list holds just the file's events, whatever a new list
            // starts with.
            item.m_pSounds->RemoveAll();
            for (const keyfile::SoundEvent& e : k.sounds) {
                SSoundEvent ev;
                // Only a plain file name may name a sound.
                if (SSoundEventList::IsPlainFileName(e.fileName.c_str())) ev.m_strFileName = e.fileName.c_str();
                // An event whose file name was refused is still added, with its name and type but
                // without that file name.
                ev.m_strEventName = e.eventName.c_str();
                ev.m_dwEventType = e.type;
                item.m_pSounds->Add(ev);
            }
        }
        out.m_Contacts.AddTail(item);
    }
}

// The personal section goes first because it is the one step that can fail: a FALSE result leaves
// out unchanged. Sections absent from the flags are not touched, so a file with personal and mail
// data keeps the proxy settings and contacts already in out.
BOOL SKeyFile::Take(const keyfile::Contents& c, SKeyFile& out) {
    if ((c.flags & keyfile::KF_SECTION_PERSONAL) && !TakePersonal(c.personal, out)) return FALSE;
    out.m_Flags = c.flags;
    if (c.flags & keyfile::KF_SECTION_PROXY) TakeProxy(c.proxy, out);
    if (c.flags & keyfile::KF_SECTION_MAIL) TakeMail(c.mail, out);
    if (c.flags & keyfile::KF_SECTION_CONTACTS) TakeContacts(c.contacts, out);
    return TRUE;
}

// Decodes into a local first, as do the three readers below, so bytes that do not decode leave out
// as it was. The last argument is ignored, and m_Flags is not updated; Take does that for whole
// files.
BOOL SKeyFile::ReadPersonalSection(const BYTE* data, DWORD length, SKeyFile& out, int) {
    keyfile::Personal p;
    return keyfile::DecodePersonal(data, length, p) && TakePersonal(p, out);
}

BOOL SKeyFile::ReadProxySection(const BYTE* data, DWORD length, SKeyFile& out, int) {
    keyfile::Proxy p;
    if (!keyfile::DecodeProxy(data, length, p)) return FALSE;
    TakeProxy(p, out);
    return TRUE;
}

BOOL SKeyFile::ReadMailSection(const BYTE* data, DWORD length, SKeyFile& out, int) {
    keyfile::Mail m;
    if (!keyfile::DecodeMail(data, length, m)) return FALSE;
    TakeMail(m, out);
    return TRUE;
}

BOOL SKeyFile::ReadContactSection(const BYTE* data, DWORD length, SKeyFile& out, int) {
    std::vector<keyfile::Contact> list;
    if (!keyfile::DecodeContacts(data, length, list)) return FALSE;
    TakeContacts(list, out);
    return TRUE;
}

// Checks the header before asking for a password, so an unknown format or a file without sections
// gives 0 and no prompt.
int SKeyFile::Import(const char* path, SKeyFile& out) {
    DWORD flags = 0;
    int format = CheckHeader(path, &flags);
    if (format < 0 || format > 5 || flags == 0) return 0;
    CString password;
    // Formats 0 and 1 skip the prompt and go on with an empty password; formats 2 to 5 need one.
    if (format >= 2 && (!g_Prompt || g_Prompt(KEY_PASSWORD_IMPORT, &password) != IDOK)) return 2;
    int r = ImportWithPassword(path, password, out);
    WipeCString(password);
    return r;
}

// Reads the file afresh and probes it again, so it can be called directly without Import.
int SKeyFile::ImportWithPassword(const char* path, const CString& password, SKeyFile& out) {
    std::vector<BYTE> file;
    if (!path || !ReadWhole(path, file)) return 0;
    uint32_t flags = 0;
    int format = keyfile::Probe(file.data(), file.size(), &flags);
    std::vector<uint8_t> legacy;
    // The older check value is computed for formats 2 to 4; for the others legacy stays empty.
    if (format >= 2 && format <= 4) legacy = LegacyCheck(password);
    std::string pw = Str(password);
    keyfile::Contents c;
    keyfile::ReadError e = keyfile::Read(file.data(), file.size(), pw, legacy, c);
    WipeString(pw);
    SecureZeroMemory(file.data(), file.size());
    // Take runs only after the whole file was decoded without error, so a wrong password or a
    // damaged section changes nothing in out.
    BOOL ok = e == keyfile::ReadError::none && Take(c, out);
    // Wiped after Take, which needs the proxy password for its copy in out.
    WipeString(c.proxy.password);
    return ok ? 1 : 0;
}
