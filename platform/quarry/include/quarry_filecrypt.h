// Encrypted e-mail attachments: the listed files are enciphered for one
// contact with his public key and handed to the mail program as attachments.
// The cipher is the cryptography layer's and the mail hand-off Simple MAPI's;
// both go through hooks so the program plugs its own in and tests do not
// start a mail program.
#pragma once

#include <afx.h>
#include <vector>

#include "quarry_sdb.h"

// Enciphers source into target for the peer's public key; 0 on success.
typedef WORD (*SFileCipherProc)(DWORD fromUid, DWORD toUid, const BYTE* peerKey, DWORD peerKeyLength,
                                LPCSTR source, LPCSTR target);
// Opens a new mail to the address with the files attached; 0 on success.
typedef WORD (*SMailProc)(LPCSTR address, LPCSTR subject, const std::vector<CString>& files);

class SFileCrypt : public SDB {
public:
    BOOL AddFileName(LPCSTR path);  // FALSE for a path that is no plain file
    int GetFileCount() const { return int(m_files.size()); }

    // Enciphers every file for toUid into the temporary folder and mails the
    // results. textAttached says the last file is the typed message. The
    // subject may be NULL; the last argument is not read.
    WORD CryptAndAttach(DWORD fromUid, DWORD toUid, LPCSTR subject, BOOL textAttached, LPCSTR reserved);

    // Files the last call made (for the caller and for tests).
    const std::vector<CString>& GetOutputFiles() const { return m_outputs; }

    static void SetCipher(SFileCipherProc cipher);
    static SFileCipherProc GetCipher();
    static void SetMailer(SMailProc mailer);  // NULL: Simple MAPI
    static WORD MapiSendMail(LPCSTR address, LPCSTR subject, const std::vector<CString>& files);

    enum { kMaxFiles = 256 };

private:
    std::vector<CString> m_files;
    std::vector<CString> m_outputs;
};
