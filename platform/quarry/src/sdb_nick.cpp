// Stored nicks: the user's own nick and the name the owner gave him.
#include "quarry_sdb.h"

#include <string.h>

BOOL SDB::ExtractFromNick(LPCSTR stored, int part, LPCSTR separator, CString& out) {
    if (!stored || !separator || !*separator || (part != 0 && part != 1)) return FALSE;
    // The first separator splits: a nick may not hold one, a display name may.
    const char* sep = strstr(stored, separator);
    if (!sep) return FALSE;
    if (part == 0)
        out = CString(stored, int(sep - stored));
    else
        out = sep + strlen(separator);
    return TRUE;
}

CString SDB::ExtractFromNick(LPCSTR stored, int part, LPCSTR separator) {
    CString out;
    if (!ExtractFromNick(stored, part, separator, out)) out = stored ? stored : "";
    return out;
}

BOOL SDB::ChangeDisplayName(CString& stored, LPCSTR name, LPCSTR separator) {
    if (!name || !separator || !*separator) return FALSE;
    if (strstr(name, separator)) return FALSE;
    CString nick;
    if (!ExtractFromNick(stored, 0, separator, nick)) nick = stored;
    stored = nick + separator + name;
    return TRUE;
}
