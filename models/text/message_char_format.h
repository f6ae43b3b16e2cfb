// A character format with its own text form: what a message's header block
// carries as the sender's format, and what the registry keeps as the user's
// default (Prefs\MessageCharFormat). The mask always covers bold, italic,
// underline, strike-out, size, colour, face and character set; automatic
// colour is always off.
//
// One process-wide default exists: the object built with kProcessDefault
// (the program's first static object; a test may build its own). Used from
// the user-interface thread only.
#pragma once

#include <afxcmn.h>

#include "wire/message_text_format.h"

struct SMessageCharFormat : CHARFORMATA {
    enum ProcessDefault { kProcessDefault };

    SMessageCharFormat();
    explicit SMessageCharFormat(ProcessDefault);
    SMessageCharFormat(const SMessageCharFormat& other);
    SMessageCharFormat& operator=(const SMessageCharFormat& other);
    ~SMessageCharFormat();

    void Init();
    void Assign(const CHARFORMATA& cf);
    void ToText();
    // Reads at most `len` bytes (a NUL ends the text earlier); on failure
    // nothing changes.
    BOOL FromText(const char* text, size_t len);
    BOOL FromText(const char* text) { return FromText(text, text ? strlen(text) : 0); }
    BOOL Load();
    void Save();

    // The default format; when no object was built with kProcessDefault, one
    // of this module's own.
    static SMessageCharFormat& Default();

    message_text::FormatFields Fields() const;

    DWORD m_dwCodePage;
    BOOL m_bValid;
    CString m_strText;

    enum : LONG { kMinLoadedHeight = 160, kMaxLoadedHeight = 320, kFallbackHeight = 200 };

private:
    void SetFields(const message_text::FormatFields& f);
    bool m_bProcessDefault;
};

static_assert(sizeof(CHARFORMATA) == 60, "the format's head is a 60-byte CHARFORMAT");
