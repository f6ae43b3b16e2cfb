/*
 * Keeps a table of key combinations with texts in a file and registers them as system-wide hot
 * keys. Each entry takes two lines: "id|key|modifiers", then the text with its line breaks
 * escaped. The constructors fill m_defaults and load the file into m_entries. RegisterAll loads it
 * again, so edits must go through Save first or they are lost. The ids that Windows accepted stay
 * in m_registered for UnregisterAll. File failures leave their reason in m_error.
 */
#include "main/hot_key_table.h"

#include <commctrl.h>
#include <stdlib.h>

#include <tessel.h>
#include <quarry_paths.h>

#include <algorithm>
#include <string>

namespace {

// A key and the string id of its text; Init loads the string itself.
struct SDefault {
    WORD vk;
    UINT text;
};
// Ctrl+Alt and the letter, in id order.
const SDefault kDefaults[6] = {{'W', 822}, {'A', 824}, {'D', 825}, {'M', 826}, {'U', 827}, {'S', 823}};

// The whole file, bounded; FALSE with the reason in error.
BOOL ReadWholeFile(const CString& path, std::string& out, CString& error) {
    out.clear();
    HANDLE h = ::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE) {
        error.Format("the file %s cannot be opened (error %lu)", (LPCSTR)path, ::GetLastError());
        return FALSE;
    }
    // size holds just the low 32 bits: a file of 4 GB and 10 bytes gives size 10 and high 1, so
    // both are tested.
    DWORD high = 0, size = ::GetFileSize(h, &high);
    if (size == INVALID_FILE_SIZE || high != 0 || size > (DWORD)CHotKeyTable::kMaxFile) {
        ::CloseHandle(h);
        error.Format("the file %s is larger than %d bytes", (LPCSTR)path, (int)CHotKeyTable::kMaxFile);
        return FALSE;
    }
    out.resize(size);
    DWORD got = 0;
    // An empty file succeeds without a read and gives an empty table. A read shorter than the size
    // counts as a failure, so half a table is never parsed.
    BOOL ok = size == 0 || (::ReadFile(h, &out[0], size, &got, NULL) && got == size);
    ::CloseHandle(h);
    if (!ok) {
        out.clear();
        error.Format("the file %s cannot be read", (LPCSTR)path);
    }
    return ok;
}

// A text line holds no line break: CR, LF and the backslash are escaped.
std::string Escape(const std::string& text) {
    // A line feed between a and b is stored as the four characters a\nb. Doubling the backslash
    // keeps a text that really holds a backslash and an n apart from that.
    std::string out;
    for (char c : text) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else out += c;
    }
    return out;
}

// Reverses Escape. Both characters of a pair are consumed together, so \\n gives a backslash and
// an n, not a line break. A backslash before another character, or at the end of the line, stays:
// C:\temp is read unchanged.
std::string Unescape(const std::string& line) {
    std::string out;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == '\\' && i + 1 < line.size()) {
            char n = line[i + 1];
            if (n == '\\' || n == 'n' || n == 'r') {
                out += n == 'n' ? '\n' : n == 'r' ? '\r' : '\\';
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

}  // namespace

CHotKeyTable::CHotKeyTable(int kind) {
    Init(kind);
    CString path;
    WORD err = GetVTXPath(path, kind == KIND_HOTKEYS ? VTX_PATH_HOTKEYS : VTX_PATH_AUTOTEXT);
    // With another error m_path stays empty; Load and Save then fail with the message about no
    // active account.
    if (err == 0 || err == 53) m_path = path;
    if (!m_path.IsEmpty()) {
        // Made when missing; an existing file keeps what it holds.
        HANDLE h = ::CreateFileA(m_path, GENERIC_WRITE, FILE_SHARE_READ, NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
        if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    }
    m_bLoaded = Load();
}

// Takes the path as given and does not create the file, so a missing one leaves m_bLoaded FALSE.
// NULL counts as an empty path.
CHotKeyTable::CHotKeyTable(int kind, LPCSTR path) {
    Init(kind);
    m_path = path ? path : "";
    m_bLoaded = Load();
}

// Fills m_defaults alone; m_entries comes from the file. The ids 0 to 5 are the positions in
// kDefaults.
void CHotKeyTable::Init(int) {
    m_bLoaded = FALSE;
    m_hWnd = NULL;
    for (DWORD i = 0; i < 6; ++i) {
        SHotKeyEntry e;
        e.id = i;
        e.vk = kDefaults[i].vk;
        e.modifiers = HOTKEYF_CONTROL | HOTKEYF_ALT;
        e.text = GetStrByID(kDefaults[i].text, NULL);
        m_defaults.push_back(e);
    }
}

void CHotKeyTable::Report(const CString& text) const {
    if (m_report) m_report(text);
}

// "3|77|6" gives id 3, key 77 (the letter M) and modifiers 6, which is HOTKEYF_CONTROL (2) plus
// HOTKEYF_ALT (4). A line without a bar gives key 0 and modifiers 0, and RegisterAll passes over
// such an entry. Reading stops at kMaxEntries; what follows is ignored.
std::vector<SHotKeyEntry> CHotKeyTable::Parse(const char* data, size_t size) {
    std::vector<SHotKeyEntry> out;
    size_t pos = 0;
    // One line, without its "\n" (and a "\r" before it); FALSE at the end.
    auto nextLine = [&](std::string& line) -> bool {
        // A last line without a line feed still counts, and a line feed at the very end does not
        // add an empty line: "a\nb" and "a\nb\n" both give two lines.
        if (pos >= size) return false;
        size_t end = pos;
        while (end < size && data[end] != '\n') ++end;
        line.assign(data + pos, end - pos);
        pos = end < size ? end + 1 : size;
        if (!line.empty() && line[line.size() - 1] == '\r') line.erase(line.size() - 1);
        return true;
    };
    std::string keys, text;
    while ((int)out.size() < kMaxEntries && nextLine(keys)) {
        // A key line without its text line is dropped, and so is the rest.
        if (!nextLine(text)) break;
        // An overlong key line ends the parse; the entries before it are kept.
        if (keys.size() > (size_t)kMaxKeyLine) break;
        // Cut before unescaping, so the limit counts characters as stored, with each escape as
        // two.
        if (text.size() > (size_t)kMaxText) text.resize(kMaxText);
        text = Unescape(text);
        size_t first = keys.find('|'), last = keys.rfind('|');
        std::string id = keys.substr(0, first);
        std::string vk = first == std::string::npos ? std::string() : keys.substr(first + 1, last - first - 1);
        std::string modifiers = first == std::string::npos ? std::string() : keys.substr(last + 1);
        SHotKeyEntry e;
        e.id = (DWORD)atol(id.c_str());
        e.vk = (WORD)atol(vk.c_str());
        e.modifiers = (WORD)atol(modifiers.c_str());
        e.text = CString(text.c_str(), (int)text.size());
        out.push_back(e);
    }
    return out;
}

// On failure m_entries keeps what it held; it is replaced only after the whole file has been read.
BOOL CHotKeyTable::Load() {
    m_error.Empty();
    if (m_path.IsEmpty()) {
        m_error = "no account is active: the table has no file";
        return FALSE;
    }
    std::string data;
    if (!ReadWholeFile(m_path, data, m_error)) return FALSE;
    m_entries = Parse(data.data(), data.size());
    return TRUE;
}

// Ids are renumbered by position: an entry with id 5 in third place is written as 2 and gets that
// id in memory too. m_registered is left alone, so UnregisterAll still releases the ids under
// which the keys were registered.
BOOL CHotKeyTable::Save() {
    m_error.Empty();
    if (m_path.IsEmpty()) {
        m_error = "no account is active: the table has no file";
        return FALSE;
    }
    std::string out;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        char keys[64];
        // Three ints take at most 11 characters each, so with two bars and the line feed 36
        // characters are the most that can occur.
        _snprintf(keys, sizeof keys, "%d|%d|%d\n", (int)i, (int)m_entries[i].vk, (int)m_entries[i].modifiers);
        keys[sizeof keys - 1] = 0;
        out += keys;
        // One line per text, or the next read would split it.
        out += Escape(std::string((LPCSTR)m_entries[i].text, m_entries[i].text.GetLength())) + "\n";
        m_entries[i].id = (DWORD)i;
    }
    // Opening empties the old file, so the whole new content is built beforehand. No sharing is
    // allowed while it is written.
    HANDLE h = ::CreateFileA(m_path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE) {
        m_error.Format("the file %s cannot be written (error %lu)", (LPCSTR)m_path, ::GetLastError());
        return FALSE;
    }
    DWORD written = 0;
    BOOL ok = out.empty() || (::WriteFile(h, out.data(), (DWORD)out.size(), &written, NULL) && written == out.size());
    ::CloseHandle(h);
    if (!ok) m_error.Format("the file %s cannot be written", (LPCSTR)m_path);
    return ok;
}

// TRUE means that the file was loaded, not that each key was obtained; refused ones are in
// m_refused. Call UnregisterAll before a second round, because m_registered is cleared here
// without releasing its keys.
BOOL CHotKeyTable::RegisterAll(HWND wnd) {
    if (!Load()) {
        Report("hot keys: " + m_error);
        return FALSE;
    }
    m_hWnd = wnd;
    m_registered.clear();
    m_refused.clear();
    for (const SHotKeyEntry& e : m_entries) {
        UINT modifiers = HotKeyModifiers(e.modifiers);
        // Ids above 0xBFFF are the system's (and of shared libraries).
        if (modifiers == 0 || e.vk == 0 || e.id > 0xBFFF) continue;
        if (::RegisterHotKey(wnd, (int)e.id, modifiers, e.vk)) {
            m_registered.push_back(e.id);
        } else {
            // One refusal does not stop the loop, so the remaining keys still get their chance.
            m_refused.push_back(e.id);
            CString line;
            line.Format("hot key %s (%lu, %s) is not available: another program holds it (error %lu)",
                        (LPCSTR)KeyNameText(e.vk, e.modifiers), (unsigned long)e.id, (LPCSTR)e.text, ::GetLastError());
            Report(line);
        }
    }
    return TRUE;
}

// The list is cleared only for the window that registered the keys; a call with another window
// must not make the table forget what is still held.
void CHotKeyTable::UnregisterAll(HWND wnd) {
    for (DWORD id : m_registered) ::UnregisterHotKey(wnd, (int)id);
    if (wnd == m_hWnd) m_registered.clear();
}

// The index is a position in m_entries; it matches the entry's id once Save has renumbered them.
// Outside the table the text is empty.
CString CHotKeyTable::GetText(int index) const {
    if (index < 0 || index >= (int)m_entries.size()) return CString();
    return m_entries[index].text;
}

// The two sets of flags differ: HOTKEYF_SHIFT is 1 and HOTKEYF_ALT 4, but MOD_ALT is 1 and
// MOD_SHIFT 4. Passed on unchanged, Shift and Alt would trade places. Ctrl+Alt turns from 6 into
// 3. The extended-key flag HOTKEYF_EXT (8) is dropped, as the same bit means the Windows key to
// RegisterHotKey.
UINT CHotKeyTable::HotKeyModifiers(WORD flags) {
    UINT out = 0;
    if (flags & HOTKEYF_SHIFT) out |= MOD_SHIFT;
    if (flags & HOTKEYF_CONTROL) out |= MOD_CONTROL;
    if (flags & HOTKEYF_ALT) out |= MOD_ALT;
    return out;
}

CString CHotKeyTable::KeyName(WORD vk) {
    CString s;
    // In this range the key codes of the digits and letters equal their ASCII characters, so 0x4D
    // becomes "M".
    if (vk >= 0x30 && vk <= 0x5A) {
        s = (char)vk;
        return s;
    }
    if (vk >= VK_F1 && vk <= VK_F12) {
        s.Format("F%d", vk - VK_F1 + 1);
        return s;
    }
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) {
        s.Format("Num %d", vk - VK_NUMPAD0);
        return s;
    }
    switch (vk) {
    case VK_MULTIPLY: return "Num *";
    case VK_ADD: return "Num +";
    case VK_SUBTRACT: return "Num -";
    case VK_DECIMAL: return "Num decimal";
    case VK_DIVIDE: return "Num /";
    case VK_NUMLOCK: return "Num Lock";
    case VK_SCROLL: return "Scroll Lock";
    case VK_CAPITAL: return "Caps Lock";
    case VK_PRIOR: return "Page Up";
    case VK_NEXT: return "Page Down";
    case VK_END: return "End";
    case VK_HOME: return "Home";
    case VK_LEFT: return "Left";
    case VK_UP: return "Up";
    case VK_RIGHT: return "Right";
    case VK_DOWN: return "Down";
    case VK_INSERT: return "Insert";
    // The punctuation keys, named by the character they carry on a US keyboard.
    case 0xBA: return ";";
    case 0xBB: return "=";
    case 0xBC: return ",";
    case 0xBD: return "-";
    case 0xBE: return ".";
    case 0xBF: return "/";
    case 0xC0: return "`";
    case 0xDB: return "[";
    case 0xDC: return "\\";
    case 0xDD: return "]";
    case 0xDE: return "'";
    default: return CString();
    }
}

// Modifiers come in a fixed order whatever their bits: 'M' with flags 6 gives "Alt + Ctrl + M".
// Without modifiers the key's name stands alone, as in "F5".
CString CHotKeyTable::KeyNameText(WORD vk, WORD flags) {
    CString out;
    const struct {
        WORD flag;
        const char* name;
    } order[3] = {{HOTKEYF_ALT, "Alt"}, {HOTKEYF_CONTROL, "Ctrl"}, {HOTKEYF_SHIFT, "Shift"}};
    for (const auto& m : order)
        if (flags & m.flag) {
            if (!out.IsEmpty()) out += " + ";
            out += m.name;
        }
    if (!out.IsEmpty()) out += " + ";
    return out + KeyName(vk);
}
