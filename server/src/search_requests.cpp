#include "search_requests.h"

#include <afx.h>
#include <afxfile.h>
#include <quarry_records.h>
#include <tether.h>

#include <stdlib.h>

#include <memory>
#include <string>

#include "client_conn.h"
#include "event_log.h"
#include "hub.h"
#include "registration.h"
#include "request_results.h"
#include "wire/packet_format.h"
#include "wire/search_format.h"

namespace {

const DWORD kFirstUserUid = 10000;
const BYTE kOffline = 2;

struct Criterion {
    DWORD type;
    std::string value;
    std::string typed;
};

// The client upper-cases in its code page; the record's side is brought to
// the same case the same way.
std::string Upper(const CString& text) {
    std::string s((LPCSTR)text, (size_t)text.GetLength());
    if (!s.empty()) CharUpperBuffA(&s[0], (DWORD)s.size());
    return s;
}

// The nick a user chose, without any name a contact list put after "*|".
CString OwnNick(const CString& stored) {
    int cut = stored.Find("*|");
    return cut >= 0 ? stored.Left(cut) : stored;
}

bool ReadCriteria(const BYTE* body, size_t n, std::vector<Criterion>& out) {
    try {
        CMemFile file(const_cast<BYTE*>(body), (UINT)n, 0);
        SStream s(&file, 1);
        s.SetTextLimit(user_search::kMaxCriterionText);
        BYTE count = 0;
        s >> count;
        if (count == 0 || count > user_search::kMaxCriteria) return false;
        DWORD seen = 0;
        for (BYTE i = 0; i < count; ++i) {
            SearchInfo si;
            si.Receive(s);
            if (!user_search::IsKnownType(si.m_dwType) || (seen & (1u << si.m_dwType))) return false;
            seen |= 1u << si.m_dwType;
            Criterion c{si.m_dwType, std::string(si.m_strValue), std::string(si.m_strTyped)};
            // A pattern that could never match is a broken request, not an empty answer.
            if (user_search::IsTextType(c.type) && !user_search::IsWellFormed(c.value)) return false;
            out.push_back(c);
        }
        if (file.GetPosition() != file.GetLength()) return false;
    } catch (NetException&) {
        return false;
    } catch (CException* e) {
        e->Delete();
        return false;
    }
    return true;
}

bool Matches(const Criterion& c, const UserInfo& u, BYTE status) {
    using namespace user_search;
    switch (c.type) {
    case TYPE_UID: {
        char* end = NULL;
        unsigned long v = strtoul(c.value.c_str(), &end, 10);
        return !c.value.empty() && end != NULL && *end == 0 && v == u.m_dwUID;
    }
    case TYPE_NICK: return LikeMatch(c.value, Upper(OwnNick(u.m_strNick)));
    case TYPE_FIRST: return LikeMatch(c.value, Upper(u.m_strFirst));
    case TYPE_LAST: return LikeMatch(c.value, Upper(u.m_strLast));
    case TYPE_EMAIL: return LikeMatch(c.value, Upper(u.m_strEMail));
    case TYPE_COMPANY: return LikeMatch(c.value, Upper(u.m_strCompany));
    case TYPE_CITY:
        return LikeMatch(c.value, Upper(u.m_strPCity)) || LikeMatch(c.value, Upper(u.m_strBCity));
    // The dialog sends the country's index and, as typed text, its name,
    // which is what a record holds.
    case TYPE_COUNTRY:
        return !c.typed.empty() && (c.typed == (LPCSTR)u.m_strPC || c.typed == (LPCSTR)u.m_strBC);
    case TYPE_GENDER: return c.value == std::to_string((unsigned)u.m_bGender);
    case TYPE_ONLINE: return status != kOffline;
    default: return false;
    }
}

}  // namespace

void ServeUserSearch(SHub& hub, SClientConn& asker, const BYTE* body, size_t n, std::vector<BYTE>& reply) {
    reply.clear();
    packet::Writer w(reply);
    std::vector<Criterion> criteria;
    if (!ReadCriteria(body, n, criteria)) {
        LogEvent("search %lu: a body of %u bytes refused", (unsigned long)asker.Uid(), (unsigned)n);
        w.u16(RESULT_BAD_CRITERIA);
        return;
    }
    std::vector<SearchResult> found;
    bool more = false;
    for (DWORD uid : hub.Store().Users()) {
        if (uid < kFirstUserUid) continue;
        std::shared_ptr<SClientConn> conn = hub.Online(uid);
        BYTE status = conn ? conn->Status() : kOffline;
        UserInfo u = RecordOf(hub, uid);
        bool all = true;
        for (const Criterion& c : criteria) all = all && Matches(c, u, status);
        if (!all) continue;
        if (found.size() == user_search::kMaxResults) {
            more = true;
            break;
        }
        SearchResult r;
        r.m_dwUID = uid;
        r.m_strFirst = u.m_strFirst;
        r.m_strLast = u.m_strLast;
        r.m_strNick = OwnNick(u.m_strNick);
        r.m_strEMail = u.m_strEMail;
        r.m_bStatus = status;
        found.push_back(r);
    }
    CMemFile file(1024);
    SStream s(&file, 0);
    s << (WORD)RESULT_OK << (BYTE)found.size();
    for (const SearchResult& r : found) r.Send(s);
    w.bytes(file.GetBuffer(), (size_t)file.GetLength());
    LogEvent("search %lu: %u criteria, %u found%s", (unsigned long)asker.Uid(), (unsigned)criteria.size(),
             (unsigned)found.size(), more ? " (more)" : "");
}
