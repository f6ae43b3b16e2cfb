// The user search (15): typed texts turned into LIKE patterns, the matcher
// the stand-in compares with, the request's body and its reader over
// honest and hostile replies, and round trips against the stand-in.
#include "requests_fixture.h"

#include "requests/user_search_request.h"
#include "session_fixture.h"
#include "wire/search_format.h"

namespace {

using namespace user_search;

TEST(SearchPattern, TypedTextsBecomeLikePatterns) {
    // A star becomes % and a question mark becomes _, so "A*B?" gives "A%B_". A typed %, _ or
    // bracket is put in brackets to stand for itself. Texts of wildcards alone and wildcards side
    // by side are refused.
    struct Case {
        const char* typed;
        PatternResult result;
        const char* pattern;
    } const cases[] = {
        {"", PATTERN_EMPTY, ""},
        {"*", PATTERN_REFUSED, ""},
        {"?", PATTERN_REFUSED, ""},
        {"*?*", PATTERN_REFUSED, ""},
        {"??", PATTERN_REFUSED, ""},
        {"A**B", PATTERN_REFUSED, ""},
        {"A?*B", PATTERN_REFUSED, ""},
        {"A*?B", PATTERN_REFUSED, ""},
        {"A*B?", PATTERN_OK, "A%B_"},
        {"50%_OFF", PATTERN_OK, "50[%][_]OFF"},
        {"[X]", PATTERN_OK, "[[]X[]]"},
        {"*IVAN", PATTERN_OK, "%IVAN"},
        {"\xC8\xC2\xC0\xCD", PATTERN_OK, "\xC8\xC2\xC0\xCD"},   // "ИВАН" in the program's code page
        {"O'BRIEN; DROP", PATTERN_OK, "O'BRIEN; DROP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Filled beforehand to show that an empty or refused text clears the output instead of
        // leaving the old pattern in it.
        std::string p = "stale";
        EXPECT_EQ(c.result, MakePattern(c.typed, &p));
        EXPECT_EQ(std::string(c.pattern), p);
    }
    // Only the ends are trimmed; the blank between the letters stays.
    EXPECT_EQ("a b", Trim(" \t a b \r\n"));
    EXPECT_EQ("", Trim("   "));
}

TEST(SearchPattern, MatcherTakesThePatternAsData) {
    // A bracket pair holds exactly one of the special characters and means that character:
    // "[[]X[]]" reads as [, X, ] and matches "[X]" but not "X". Quotes, dots and stars have no
    // special meaning to the matcher.
    struct Case {
        const char* pattern;
        const char* subject;
        bool match;
    } const cases[] = {
        {"IVAN", "IVAN", true},
        {"IVAN", "IVANOV", false},
        {"IVAN%", "IVANOV", true},
        {"%NOV", "IVANOV", true},
        {"%AN%", "IVANOV", true},
        {"I_AN", "IVAN", true},
        {"I_AN", "IAN", false},
        {"%", "", true},
        {"_", "", false},
        {"A%B_", "AXXBY", true},
        {"A%B_", "AXXB", false},
        {"50[%][_]OFF", "50%_OFF", true},
        {"50[%][_]OFF", "50X_OFF", false},
        {"50[%][_]OFF", "50%XOFF", false},
        {"[[]X[]]", "[X]", true},
        {"[[]X[]]", "X", false},
        {"%A%A%A%A%A%B", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", false},
        // Not well formed: matches nothing, not even itself.
        {"[AB]", "[AB]", false},
        {"[A", "[A", false},
        {"A[", "A[", false},
        {".*", "ANYTHING", false},
        {"' OR 1=1 --", "' OR 1=1 --", true},
        {"' OR 1=1 --", "IVAN", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " / " + c.subject);
        EXPECT_EQ(c.match, LikeMatch(c.pattern, c.subject));
    }
    // The empty pattern counts as malformed, although "%" does match an empty subject.
    EXPECT_FALSE(IsWellFormed(""));
    EXPECT_FALSE(IsWellFormed("[AB]"));
    EXPECT_TRUE(IsWellFormed("[%]%_"));
}

TEST(SearchPattern, MatcherTimeStaysBoundedOnHostilePatterns) {
    // The subject has no B, so the match must fail, but 150 runs over 4000 equal letters can be
    // split in a vast number of ways. A matcher that tried them one after another would not finish
    // within the bound.
    std::string pattern, subject(4000, 'A');
    for (int i = 0; i < 150; ++i) pattern += "%A";
    pattern += "B";
    DWORD t0 = GetTickCount();
    EXPECT_FALSE(LikeMatch(pattern, subject));
    // The unsigned difference stays right even if the tick count wraps during the match.
    EXPECT_LT(GetTickCount() - t0, 5000u);
}

// ---- the request's body and reply

struct Criteria {
    CPtrArray a;
    // The array holds bare pointers, so the entries made in Add are freed here, also when an
    // assertion leaves the test early.
    ~Criteria() { SUserSearchRequest::FreeCriteria(a); }
    Criteria& Add(DWORD type, const char* value, const char* typed = "") {
        SearchInfo* s = new SearchInfo;
        s->m_dwType = type;
        s->m_strValue = value;
        s->m_strTyped = typed;
        a.Add(s);
        // Returned so that calls can be chained; the criteria keep the order of the calls.
        return *this;
    }
};

std::vector<BYTE> Written(SUserSearchRequest& r, WORD* flags) {
    CMemFile file(1024);
    *flags = 0;
    r.m_pWriter(&file, &r, flags);
    const BYTE* p = file.GetBuffer();
    // Copied out, since the buffer belongs to the memory file and goes with it.
    return std::vector<BYTE>(p, p + (size_t)file.GetLength());
}

TEST(UserSearchWriter, CountThenTheCriteriaInOrderAndNoRequestFlag) {
    Criteria c;
    c.Add(TYPE_NICK, "%VAN", "*van").Add(TYPE_ONLINE, "");
    SUserSearchRequest r(1, NULL, &c.a);
    WORD flags = 0xFFFF;
    std::vector<BYTE> body = Written(r, &flags);
    EXPECT_EQ(0, flags);
    // The expected body uses the same SearchInfo::Send as the writer, so this comparison proves
    // the count and the order. The raw byte checks below pin the first two bytes independently.
    BodyWriter w;
    *w << (BYTE)2;
    static_cast<SearchInfo*>(c.a[0])->Send(*w);
    static_cast<SearchInfo*>(c.a[1])->Send(*w);
    EXPECT_EQ(w.Bytes(), body);
    ASSERT_GE(body.size(), 5u);
    EXPECT_EQ(2, body[0]);
    EXPECT_EQ((BYTE)TYPE_NICK, body[1]);
}

TEST(UserSearchRequest, StartRefusesNoCriteriaAndTooMany) {
    // One value just outside each end of the allowed range of 1 to kMaxCriteria.
    for (int n : {0, (int)kMaxCriteria + 1}) {
        SCOPED_TRACE(n);
        Criteria c;
        for (int i = 0; i < n; ++i) c.Add(TYPE_NICK, "A");
        // Even a request refused in Start reports by a posted message, so it needs a window to
        // post to. No session is set up: the refusal must come without one.
        MessageLog owner;
        SUserSearchRequest r(1, owner.Wnd(), &c.a);
        r.Start();
        PostedMessage m;
        ASSERT_TRUE(owner.Wait(WM_TRANSACTION_DONE(REQ_USER_SEARCH), 5000, &m));
        EXPECT_EQ((WPARAM)TX_ERROR, m.wp);
    }
}

SearchResult Result(DWORD uid, const char* nick, BYTE status = 1) {
    SearchResult r;
    r.m_dwUID = uid;
    r.m_strFirst = "First";
    r.m_strLast = "Last";
    r.m_strNick = nick;
    r.m_strEMail = "a@b.c";
    r.m_bStatus = status;
    return r;
}

// u16 result, u8 count (as given), the records.
std::vector<BYTE> Reply(WORD result, int count, const std::vector<SearchResult>& records) {
    BodyWriter w;
    *w << result;
    // A negative count leaves the byte out, for replies that end after the result. The count is
    // written as given and need not agree with the number of records.
    if (count >= 0) *w << (BYTE)count;
    for (const SearchResult& r : records) r.Send(*w);
    return w.Bytes();
}

BOOL ReadReply(SUserSearchRequest& r, std::vector<BYTE> body) {
    // An empty vector may have no data pointer, so the file is given the address of a real byte
    // with length 0.
    BYTE empty = 0;
    CMemFile file(body.empty() ? &empty : body.data(), (UINT)body.size(), 0);
    return r.m_pReader(&file, &r);
}

TEST(UserSearchReader, HonestAndHostileReplies) {
    std::vector<SearchResult> two = {Result(40002, "Ivan", 1), Result(40003, "Olga", 2)};
    std::vector<SearchResult> many;
    // 254 records are the most the reader accepts; the list made from these with one more has 255.
    for (DWORD i = 0; i < 254; ++i) many.push_back(Result(50000 + i, "x"));
    std::vector<SearchResult> over = many;
    over.push_back(Result(60000, "y"));
    SearchResult longName = Result(40004, "");
    // One character longer than the bound on a result's text.
    longName.m_strNick = CString('n', (int)kMaxResultText + 1);
    // Announces two records but carries only one, so the reader runs out in the middle of the
    // list.
    BodyWriter cut;
    *cut << (WORD)0 << (BYTE)2;
    two[0].Send(*cut);
    // The two outcomes are separate: read is FALSE only when the bytes run out, while a complete
    // but unacceptable reply is read as TRUE and shows its refusal in the status.
    struct Case {
        const char* what;
        std::vector<BYTE> body;
        BOOL read;
        DWORD status;
        int results;
    } const cases[] = {
        {"two", Reply(0, 2, two), TRUE, TX_OK, 2},
        {"none", Reply(0, 0, {}), TRUE, TX_OK, 0},
        {"254", Reply(0, 254, many), TRUE, TX_OK, 254},
        {"refused", Reply(12, -1, {}), TRUE, TX_REFUSED, 0},
        {"count 255 refused before reading", Reply(0, 255, over), TRUE, TX_ERROR, 0},
        {"a nick past the bound", Reply(0, 1, {longName}), TRUE, TX_ERROR, 0},
        {"fewer records than counted", cut.Bytes(), FALSE, TX_UNREACHABLE, 0},
        {"no count", Reply(0, -1, {}), FALSE, TX_UNREACHABLE, 0},
        {"empty", {}, FALSE, TX_UNREACHABLE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Criteria crit;
        crit.Add(TYPE_NICK, "X");
        SUserSearchRequest r(1, NULL, &crit.a);
        EXPECT_EQ(c.read, ReadReply(r, c.body));
        EXPECT_EQ(c.status, r.GetStatus());
        // A failed reply keeps nothing: the cut one holds a good first record, yet no result is
        // left.
        EXPECT_EQ(c.results, (int)r.m_Results.GetSize());
    }
    Criteria crit;
    crit.Add(TYPE_NICK, "X");
    SUserSearchRequest r(1, NULL, &crit.a);
    ASSERT_TRUE(ReadReply(r, Reply(0, 2, two)));
    CPtrArray out;
    // Moves the results out of the request; from here the test owns them and has to free them
    // itself.
    r.DetachResults(out);
    EXPECT_EQ(0, (int)r.m_Results.GetSize());
    ASSERT_EQ(2, (int)out.GetSize());
    SearchResult* first = static_cast<SearchResult*>(out[0]);
    EXPECT_EQ(40002u, first->m_dwUID);
    EXPECT_EQ(std::string("Ivan"), std::string(first->m_strNick));
    EXPECT_EQ(1, first->m_bStatus);
    SUserSearchRequest::FreeResults(out);
}

// ---- against the stand-in

struct SessionScope {
    // Points the requests at one client's session, and resets the pointer before that client is
    // destroyed.
    explicit SessionScope(SServerSession* s) { SServerRequest::s_pSession = s; }
    ~SessionScope() { SServerRequest::s_pSession = NULL; }
};

// 40013 differs from the others in its last two digits, so "USER400%" finds it and "USER4000_"
// does not.
const DWORD A = 40001, B = 40002, C = 40003, D = 40013;

TEST(StandInSearch, CriteriaMatchAsDataAndOnlineOnlyCounts) {
    StartLayers();
    StandIn server;
    DWORD hServer = server.ServerKey();
    std::vector<DWORD> keys = server.AddUsers({{A, {B}}, {B, {A}}, {C, {}}, {D, {}}});
    for (DWORD k : keys) ASSERT_NE(0u, k);
    ASSERT_TRUE(hServer && server.Start());
    // Only these two log in; the other two accounts exist but stay offline, which gives the online
    // criterion something to leave out.
    Client a(server, A, keys[0], hServer), b(server, B, keys[1], hServer);
    ASSERT_TRUE(a.Online());
    ASSERT_TRUE(b.Online());
    // The searches go out as A; B's client is there only to be online.
    SessionScope scope(&a.m_Session);
    // Several criteria must all hold: uid 40002 with the nick USER40003 finds nobody. The searcher
    // is not left out of his own results. A malformed pattern, an unknown type or a repeated type
    // refuses the whole search, which differs from a search that finds nothing.
    struct Case {
        const char* what;
        std::vector<std::pair<DWORD, const char*>> criteria;
        DWORD status;
        std::vector<DWORD> uids;
    } const cases[] = {
        {"nick exactly", {{TYPE_NICK, "USER40003"}}, TX_OK, {C}},
        {"any run", {{TYPE_NICK, "USER400%"}}, TX_OK, {A, B, C, D}},
        {"one character", {{TYPE_NICK, "USER4000_"}}, TX_OK, {A, B, C}},
        {"run at the front", {{TYPE_NICK, "%13"}}, TX_OK, {D}},
        {"uid", {{TYPE_UID, "40002"}}, TX_OK, {B}},
        {"uid and a nick that disagree", {{TYPE_UID, "40002"}, {TYPE_NICK, "USER40003"}}, TX_OK, {}},
        {"online only", {{TYPE_ONLINE, ""}}, TX_OK, {A, B}},
        {"online and a pattern", {{TYPE_ONLINE, ""}, {TYPE_NICK, "%2"}}, TX_OK, {B}},
        {"escaped run is a literal", {{TYPE_NICK, "USER[%]"}}, TX_OK, {}},
        {"sql text is only text", {{TYPE_NICK, "' OR '1'='1"}}, TX_OK, {}},
        {"broken pattern refused", {{TYPE_NICK, "[AB]"}}, TX_REFUSED, {}},
        {"unknown type refused", {{99, "X"}}, TX_REFUSED, {}},
        {"repeated type refused", {{TYPE_NICK, "A"}, {TYPE_NICK, "B"}}, TX_REFUSED, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Criteria crit;
        for (auto& p : c.criteria) crit.Add(p.first, p.second);
        MessageLog owner;
        SUserSearchRequest r(1, owner.Wnd(), &crit.a);
        r.Start();
        PostedMessage m;
        ASSERT_TRUE(owner.Wait(WM_TRANSACTION_DONE(REQ_USER_SEARCH), 15000, &m));
        EXPECT_EQ((WPARAM)c.status, m.wp);
        std::vector<DWORD> got;
        for (INT_PTR i = 0; i < r.m_Results.GetSize(); ++i)
            got.push_back(static_cast<SearchResult*>(r.m_Results[i])->m_dwUID);
        // Compared as sequences, so the results must also come in ascending uid order.
        EXPECT_EQ(c.uids, got);
        for (INT_PTR i = 0; i < r.m_Results.GetSize(); ++i) {
            SearchResult* one = static_cast<SearchResult*>(r.m_Results[i]);
            // The status in a record follows the logins: 1 for A and B, 2 for the two that never
            // connected.
            EXPECT_EQ(one->m_dwUID == A || one->m_dwUID == B ? 1 : 2, one->m_bStatus) << one->m_dwUID;
        }
    }
    // A refused search is an answer, not the end of the session.
    EXPECT_EQ((DWORD)SESSION_ONLINE, a.m_Session.GetState());
    EXPECT_TRUE(server.WaitEvent("search 40001: 1 criteria, 1 found", 5000));
}

}  // namespace
