// Header fields of a mail's header block: the field of a name (any letter
// case, folded lines joined, the last line counting without its line feed)
// with RFC 2047 encoded words decoded into the program's code page. Plain
// byte code without Win32, fuzzed natively.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace mailfields {

const size_t kMaxFieldValue = 2048;  // bytes of a returned value

// Turns one Unicode code point into the target code page's bytes (appended
// to out); a code point it lacks becomes '?'.
typedef void (*UnicodeToAnsi)(uint32_t codePoint, std::string& out);

// Decodes bytes of a named charset to code points through encode; false
// when the charset is not one this knows (UTF-8, KOI8-R, windows-1251,
// ISO-8859-1, -2, -5, -15, US-ASCII), so the caller may try its own.
bool DecodeCharset(const std::string& charset, const std::string& bytes, UnicodeToAnsi encode, std::string& out);

// A charset this code does not know, through the caller (the Win32 side's
// code pages); NULL leaves such words as they stand.
typedef bool (*CharsetFallback)(const std::string& charset, const std::string& bytes, std::string& out);

struct FieldOptions {
    UnicodeToAnsi encode;
    CharsetFallback fallback = nullptr;
};

// The value of the first field called name in block (up to its first empty
// line), unfolded, one blank after the colon dropped, trailing CR/blanks
// taken off, encoded words decoded, at most kMaxFieldValue bytes. Empty
// when there is none.
std::string GetField(const char* block, size_t length, const char* name, const FieldOptions& options);

// RFC 2047 words in text decoded; blanks between two adjacent words dropped.
std::string DecodeWords(const std::string& text, const FieldOptions& options);

// windows-1251 as a target (tests and hosts without a code page of their own).
void UnicodeToCp1251(uint32_t codePoint, std::string& out);

}  // namespace mailfields
