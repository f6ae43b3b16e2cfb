// A rich-edit control (RichEdit20A) that reads and shows encoded message
// texts: the editor's content goes out as the tag, the header block with its
// own format and the own nick, and the packed UTF-16 body; a received text
// comes in with the sender's format at the reader's own height.
//
// User-interface thread only. The own nick comes from Quarry's own record;
// the recipient's protocol from the peer directory given with
// SetPeerDirectory (none: every recipient reads the plain form).
#pragma once

#include <afxcmn.h>

#include "directory/peer_directory.h"
#include "text/message_char_format.h"

class CMessageEdit : public CRichEditCtrl {
    DECLARE_DYNAMIC(CMessageEdit)
public:
    CMessageEdit();
    ~CMessageEdit() override;

    void SetPeerDirectory(const IPeerDirectory* directory) { m_pDirectory = directory; }

    // The editor's own format; the first editor to initialise it loads the
    // default (the control's own font, black, 200 twips when nothing loads).
    void InitFormat();
    SMessageCharFormat& GetFormat() { return m_format; }

    void GetMessageText(CString& out, BOOL packed);
    // Packed when uid's protocol is above 1.
    void GetMessageTextFor(CString& out, DWORD uid);
    void ShowMessageText(const CString& encoded, BOOL replace, BOOL adoptFormat,
                         const SMessageCharFormat& defaultFormat);
    void SetMessageText(const CString& encoded) { ShowMessageText(encoded, TRUE, TRUE, m_format); }

    static BOOL GetNickFromText(const CString& encoded, CString& out);
    static void AddHeader(CString& text, const SMessageCharFormat& format, BOOL withNick);

    // A buffer the output callback grows with realloc; `failed` after a
    // failed realloc (the stream ended with an error).
    struct SOutBuffer {
        BYTE* data = nullptr;
        LONG size = 0;
        BOOL failed = FALSE;
        ~SOutBuffer() { free(data); }
    };
    struct SInBuffer {
        const BYTE* data;
        size_t total;
        size_t left;
    };
    LONG StreamOutUnicode(SOutBuffer* out);
    LONG StreamInUnicode(SInBuffer* in, int flags);

    static DWORD CALLBACK StreamOutCallback(DWORD_PTR cookie, LPBYTE buf, LONG cb, LONG* done);
    static DWORD CALLBACK StreamInCallback(DWORD_PTR cookie, LPBYTE buf, LONG cb, LONG* done);

private:
    static CString OwnNick();
    static CString PackedBody(const SOutBuffer& units);

    SMessageCharFormat m_format;
    const IPeerDirectory* m_pDirectory;
};
