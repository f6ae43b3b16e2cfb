// CHotKeyTable: key combinations with a text each, kept in a text file of
// the account's folder. Kind 1 is the main window's global hot keys (the
// text names the action), kind 0 the auto-text table (the text is put into
// the message editor). Two lines per entry: "position|vk|modifiers" and the
// text.
#pragma once

#include <afxwin.h>

#include <functional>
#include <vector>

struct SHotKeyEntry {
    DWORD id;        // the hot-key id (kind 1: the action); after a save its position
    WORD vk;         // virtual-key code; 0 = no key
    WORD modifiers;  // HOTKEYF_SHIFT 1, HOTKEYF_CONTROL 2, HOTKEYF_ALT 4
    CString text;
};

// The ids of the main window's hot keys.
enum {
    HOTKEY_SHOW_MAIN = 0,
    HOTKEY_VIEW_MODE = 1,
    HOTKEY_ACTIVATE = 2,
    HOTKEY_MAIN_MENU = 3,
    HOTKEY_CONTEXT_MENU = 4,
    HOTKEY_STATUS_MENU = 5,
};

class CHotKeyTable {
public:
    enum { KIND_AUTOTEXT = 0, KIND_HOTKEYS = 1 };
    // What a file may hold: more entries, or longer lines, are not read.
    enum { kMaxEntries = 256, kMaxKeyLine = 64, kMaxText = 4096, kMaxFile = 1 << 20 };

    // The file of the kind in the active account's folder (made when missing).
    explicit CHotKeyTable(int kind);
    // The same on a file of the caller's.
    CHotKeyTable(int kind, LPCSTR path);
    CHotKeyTable(const CHotKeyTable&) = delete;
    CHotKeyTable& operator=(const CHotKeyTable&) = delete;

    // FALSE when the file cannot be opened or is too large (LastError says
    // why); otherwise the entries are the file's (possibly none).
    BOOL Load();
    // The file made anew with every entry; CR, LF and "\\" of a text escaped.
    BOOL Save();
    // Load, then every entry with a key and a modifier is registered for
    // wnd. A key another program holds is reported (SetReport) and left out;
    // only a file that cannot be read makes it FALSE.
    BOOL RegisterAll(HWND wnd);
    // Every key that RegisterAll registered for wnd.
    void UnregisterAll(HWND wnd);
    // The text of entry index; empty outside 0 .. count - 1.
    CString GetText(int index) const;

    int GetCount() const { return (int)m_entries.size(); }
    const std::vector<SHotKeyEntry>& Entries() const { return m_entries; }
    std::vector<SHotKeyEntry>& Entries() { return m_entries; }
    const std::vector<SHotKeyEntry>& Defaults() const { return m_defaults; }
    BOOL IsLoaded() const { return m_bLoaded; }
    const CString& Path() const { return m_path; }
    const CString& LastError() const { return m_error; }
    HWND RegisteredFor() const { return m_hWnd; }
    // The ids RegisterAll registered, and those the system refused.
    const std::vector<DWORD>& Registered() const { return m_registered; }
    const std::vector<DWORD>& Refused() const { return m_refused; }
    // Where refused keys and unreadable files are told (the program's log).
    void SetReport(std::function<void(const CString&)> report) { m_report = report; }

    // HOTKEYF flags as RegisterHotKey's MOD_ flags; other bits dropped.
    static UINT HotKeyModifiers(WORD hotkeyFlags);
    // "Alt + Ctrl + W": the modifiers, then the key's name.
    static CString KeyNameText(WORD vk, WORD hotkeyFlags);
    static CString KeyName(WORD vk);
    // The content of a file: the entries it holds, at most kMaxEntries.
    static std::vector<SHotKeyEntry> Parse(const char* data, size_t size);

private:
    void Init(int kind);
    void Report(const CString& text) const;

    std::vector<SHotKeyEntry> m_entries;
    std::vector<SHotKeyEntry> m_defaults;
    CString m_path;
    BOOL m_bLoaded;
    HWND m_hWnd;
    CString m_error;
    std::vector<DWORD> m_registered;
    std::vector<DWORD> m_refused;
    std::function<void(const CString&)> m_report;
};
