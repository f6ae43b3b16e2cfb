// Encrypted e-mail attachments.
#include "quarry_filecrypt.h"

#include <mapi.h>
#include <stdlib.h>

#include "qfiles.h"
#include "qpaths.h"
#include "qstate.h"
#include "quarry_stores.h"

namespace {

SFileCipherProc g_cipher = NULL;
SMailProc g_mailer = NULL;

const char kSealedExt[] = ".vef";

// A name for the enciphered copy that is free in the folder.
CString FreeTarget(const CString& folder, const CString& baseName) {
    CString target = qfiles::Join(folder, baseName + kSealedExt);
    for (int n = 2; qfiles::FileExists(target) && n < 10000; ++n) {
        CString name;
        name.Format("%s (%d)%s", (LPCSTR)baseName, n, kSealedExt);
        target = qfiles::Join(folder, name);
    }
    return target;
}

}  // namespace

void SFileCrypt::SetCipher(SFileCipherProc cipher) {
    QGuard g(State().lock);
    g_cipher = cipher;
}

SFileCipherProc SFileCrypt::GetCipher() {
    QGuard g(State().lock);
    return g_cipher;
}

void SFileCrypt::SetMailer(SMailProc mailer) {
    QGuard g(State().lock);
    g_mailer = mailer;
}

BOOL SFileCrypt::AddFileName(LPCSTR path) {
    if (!path || !qfiles::FileExists(path) || int(m_files.size()) >= kMaxFiles) return FALSE;
    m_files.push_back(qfiles::FullPath(path));
    return TRUE;
}

WORD SFileCrypt::CryptAndAttach(DWORD fromUid, DWORD toUid, LPCSTR subject, BOOL /*textAttached*/,
                                LPCSTR /*reserved*/) {
    m_outputs.clear();
    SFileCipherProc cipher;
    SMailProc mailer;
    {
        QGuard g(State().lock);
        cipher = g_cipher;
        mailer = g_mailer ? g_mailer : &SFileCrypt::MapiSendMail;
    }
    QAccount a = ActiveAccount();
    if (!a.uid) return Result(QR_NOT_OPEN);
    if (!cipher) return Result(QR_PROTECT);

    SDBUserInfo users;
    UserInfo peer;
    CString address;
    if (users.GetUserInfo(toUid, peer) == QR_OK) address = peer.m_strEMail;
    BYTE* key = NULL;
    DWORD keyLength = 0;
    if (WORD err = users.GetKey(toUid, &key, &keyLength)) return Result(err);

    CString folder = qpaths::TempFolder(a.folder);
    WORD err = qfiles::MakeFolders(folder) ? QR_OK : QR_CREATE_DIR;
    for (size_t i = 0; !err && i < m_files.size(); ++i) {
        const CString& source = m_files[i];
        CString base = source.Mid(source.ReverseFind('\\') + 1);
        if (!qfiles::IsPlainName(base)) base = "file";
        CString target = FreeTarget(folder, base);
        err = cipher(fromUid, toUid, key, keyLength, source, target);
        if (!err && !qfiles::FileExists(target)) err = QR_IO;
        if (!err) m_outputs.push_back(target);
    }
    free(key);
    if (!err) err = mailer(address, subject ? subject : "", m_outputs);
    if (err) {
        // Nothing half done stays behind.
        for (const CString& f : m_outputs) qfiles::RemoveFile(f);
        m_outputs.clear();
    }
    return Result(err);
}

WORD SFileCrypt::MapiSendMail(LPCSTR address, LPCSTR subject, const std::vector<CString>& files) {
    HMODULE mapi = LoadLibraryA("mapi32.dll");
    if (!mapi) return QR_MAIL;
    LPMAPISENDMAIL send = (LPMAPISENDMAIL)(void*)GetProcAddress(mapi, "MAPISendMail");
    if (!send) {
        FreeLibrary(mapi);
        return QR_MAIL;
    }
    std::vector<MapiFileDesc> attachments(files.size());
    std::vector<CString> names(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        names[i] = files[i].Mid(files[i].ReverseFind('\\') + 1);
        MapiFileDesc& d = attachments[i];
        memset(&d, 0, sizeof d);
        d.nPosition = (ULONG)-1;
        d.lpszPathName = const_cast<LPSTR>((LPCSTR)files[i]);
        d.lpszFileName = const_cast<LPSTR>((LPCSTR)names[i]);
    }
    CString to = CString("SMTP:") + address;
    MapiRecipDesc recipient;
    memset(&recipient, 0, sizeof recipient);
    recipient.ulRecipClass = MAPI_TO;
    recipient.lpszName = const_cast<LPSTR>(address);
    recipient.lpszAddress = const_cast<LPSTR>((LPCSTR)to);
    MapiMessage message;
    memset(&message, 0, sizeof message);
    message.lpszSubject = const_cast<LPSTR>(subject);
    message.nRecipCount = address && *address ? 1 : 0;
    message.lpRecips = message.nRecipCount ? &recipient : NULL;
    message.nFileCount = ULONG(attachments.size());
    message.lpFiles = attachments.empty() ? NULL : attachments.data();
    ULONG rc = send(0, 0, &message, MAPI_DIALOG | MAPI_LOGON_UI, 0);
    FreeLibrary(mapi);
    return rc == SUCCESS_SUCCESS ? QR_OK : QR_MAIL;
}
