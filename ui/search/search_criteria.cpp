/*
 * Turns the search fields into a list of heap-allocated criteria records and back again. Build
 * works in two passes: it checks the six texts first and adds records only when none was refused,
 * so a refusal leaves no partial list. Each record carries two texts, the value to search with and
 * the text to show. Read takes the shown text for the text fields and the value for uid, country
 * and gender, so a dialog filled from Build's list shows what was entered, not the patterns.
 */
#include "search/search_criteria.h"

#include <stdlib.h>

#include <memory>
#include <string>

#include <tessel.h>

#include "wire/search_format.h"

namespace search_criteria {

using namespace user_search;

// Gives 0 for a type that has no text field, such as the country or the gender.
int LabelOf(DWORD type) {
    switch (type) {
    case TYPE_FIRST: return 373;
    case TYPE_LAST: return 374;
    case TYPE_NICK: return 434;
    case TYPE_EMAIL: return 131;
    case TYPE_COMPANY: return 435;
    case TYPE_CITY: return 437;
    default: return 0;
    }
}

CString RefusalText(int labelId) {
    CString text = GetStrByID(10059, NULL);
    text += " \"";
    text += GetStrByID(labelId, NULL);
    text += "\".\n\n";
    text += GetStrByID(10042, NULL);
    return text;
}

namespace {

// The array holds bare pointers and does not delete them; whoever owns the list must free each
// record.
void Add(CPtrArray& out, DWORD type, const CString& value, const CString& typed) {
    SearchInfo* s = new SearchInfo;
    s->m_dwType = type;
    s->m_strValue = value;
    s->m_strTyped = typed;
    out.Add(s);
}

}  // namespace

BOOL Build(const SSearchFields& f, CPtrArray& out, DWORD* refusedType) {
    // The old records are deleted here, so the array passed in must hold only SearchInfo objects
    // made with new, or be empty.
    for (INT_PTR i = 0; i < out.GetSize(); ++i) delete static_cast<SearchInfo*>(out[i]);
    out.RemoveAll();
    struct Text {
        DWORD type;
        const CString* typed;
        CString pattern;
        CString kept;
        bool given;
    } texts[] = {{TYPE_FIRST, &f.first}, {TYPE_LAST, &f.last}, {TYPE_NICK, &f.nick},
                 {TYPE_EMAIL, &f.email}, {TYPE_COMPANY, &f.company}, {TYPE_CITY, &f.city}};
    for (Text& t : texts) {
        std::string trimmed = Trim(std::string((LPCSTR)*t.typed));
        // Only the pattern is made from the upper-case copy. For "Anna" MakePattern gets "ANNA",
        // while the record keeps "Anna" for the dialog.
        CString upper(trimmed.c_str());
        upper.MakeUpper();
        std::string pattern;
        PatternResult r = MakePattern(std::string((LPCSTR)upper), &pattern);
        // A result that is neither OK nor refused leaves the field out without an error.
        t.given = r == PATTERN_OK;
        if (r == PATTERN_REFUSED) {
            if (refusedType) *refusedType = t.type;
            return FALSE;
        }
        t.pattern = pattern.c_str();
        t.kept = trimmed.c_str();
    }
    auto text = [&](DWORD type) -> Text& {
        for (Text& t : texts)
            if (t.type == type) return t;
        // Not reached by the loop below, which asks only for types in the table; it gives the
        // lambda a result on every path.
        return texts[0];
    };
    CString uid = f.uid;
    uid.TrimLeft();
    uid.TrimRight();
    // The uid does not go through MakePattern, so both texts are the same.
    if (!uid.IsEmpty()) Add(out, TYPE_UID, uid, uid);
    for (DWORD type : {TYPE_NICK, TYPE_FIRST, TYPE_LAST, TYPE_EMAIL, TYPE_COMPANY, TYPE_CITY}) {
        Text& t = text(type);
        if (t.given) Add(out, type, t.pattern, t.kept);
    }
    if (f.country > 0) {
        CString n;
        // Stored as decimal text: index 7 becomes "7", and Read's atoi turns it back into 7.
        n.Format("%d", f.country);
        Add(out, TYPE_COUNTRY, n, f.countryName);
    }
    if (f.gender > 0) {
        CString n;
        n.Format("%d", f.gender);
        Add(out, TYPE_GENDER, n, "");
    }
    // The record's presence is the whole message, so both texts are empty.
    if (f.onlineOnly) Add(out, TYPE_ONLINE, "", "");
    return TRUE;
}

// If a type occurs twice the later record wins; unknown types are passed over.
SSearchFields Read(const CPtrArray& criteria) {
    SSearchFields f;
    for (INT_PTR i = 0; i < criteria.GetSize(); ++i) {
        const SearchInfo* s = static_cast<const SearchInfo*>(criteria[i]);
        switch (s->m_dwType) {
        case TYPE_UID: f.uid = s->m_strValue; break;
        case TYPE_NICK: f.nick = s->m_strTyped; break;
        case TYPE_FIRST: f.first = s->m_strTyped; break;
        case TYPE_LAST: f.last = s->m_strTyped; break;
        case TYPE_EMAIL: f.email = s->m_strTyped; break;
        case TYPE_COMPANY: f.company = s->m_strTyped; break;
        case TYPE_CITY: f.city = s->m_strTyped; break;
        case TYPE_COUNTRY: f.country = atoi(s->m_strValue); f.countryName = s->m_strTyped; break;
        case TYPE_GENDER: f.gender = atoi(s->m_strValue); break;
        case TYPE_ONLINE: f.onlineOnly = TRUE; break;
        default: break;
        }
    }
    return f;
}

}  // namespace search_criteria
