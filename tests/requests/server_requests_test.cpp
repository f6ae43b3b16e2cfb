// The queued requests 14 and 17: the bodies their writers put into the
// packet, their readers over reply bodies, and the refusal of a removal the
// one-byte count cannot express.
#include "requests_fixture.h"

#include "wire/packet_format.h"
#include "requests/delete_contacts_request.h"
#include "wire/request_bodies.h"
#include "requests/user_details_request.h"
#include "session_fixture.h"

namespace {

struct Written {
    std::vector<BYTE> body;
    WORD flags;
};

Written Write(SBodyWriter writer, STransaction* t) {
    CMemFile file(1024);
    Written w{{}, 0};
    writer(&file, t, &w.flags);
    const BYTE* p = file.GetBuffer();
    w.body.assign(p, p + (size_t)file.GetLength());
    return w;
}

BOOL Read(SReplyReader reader, STransaction* t, std::vector<BYTE> body) {
    BYTE empty = 0;
    CMemFile file(body.empty() ? &empty : body.data(), (UINT)body.size(), 0);
    return reader(&file, t);
}

DWORD Le32(const std::vector<BYTE>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (DWORD)b[at + 3] << 24;
}

// ---- 14: removal

TEST(DeleteContactsWriter, BodyHoldsSubOperationCountAndEachUid) {
    for (int n : {0, 1, 17, 255}) {
        SCOPED_TRACE(n);
        CDWordArray uids;
        for (int i = 0; i < n; ++i) uids.Add(0x01020304u + (DWORD)i * 0x01010101u);
        SDeleteContactsRequest r(1, NULL, &uids);
        Written w = Write(r.m_pWriter, &r);
        ASSERT_EQ((size_t)2 + 4 * n, w.body.size());
        EXPECT_EQ(0, w.body[0]);
        EXPECT_EQ(n, w.body[1]);
        for (int i = 0; i < n; ++i) EXPECT_EQ(uids[i], Le32(w.body, 2 + 4 * i)) << i;
        EXPECT_EQ(packet::RF_USER_LIST_DELETE, w.flags);
    }
}

TEST(DeleteContactsWriter, MoreThan255UidsAreNeverWritten) {
    CDWordArray uids;
    for (DWORD i = 0; i < 256; ++i) uids.Add(40000 + i);
    SDeleteContactsRequest r(1, NULL, &uids);
    EXPECT_THROW(Write(r.m_pWriter, &r), NetException);
    std::vector<uint8_t> out(3, 0xAA);
    std::vector<uint32_t> raw(256, 5);
    EXPECT_FALSE(core_requests::EncodeDeleteContacts(raw.data(), raw.size(), out));
    EXPECT_TRUE(out.empty());
}

TEST(DeleteContactsRequest, StartRefusesWhatTheCountCannotHold) {
    // No session is set: a request that got as far as the queue would end
    // unreachable, one refused before it ends with TX_ERROR.
    ASSERT_EQ(NULL, SServerRequest::s_pSession);
    struct Case {
        int count;
        bool given;
        DWORD status;
    } const cases[] = {{256, true, TX_ERROR}, {1000, true, TX_ERROR}, {0, false, TX_ERROR}, {255, true, TX_UNREACHABLE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        MessageLog owner;
        CDWordArray uids;
        for (int i = 0; i < c.count; ++i) uids.Add(40000 + i);
        SDeleteContactsRequest r(1, owner.Wnd(), c.given ? &uids : NULL);
        r.Start();
        PostedMessage m;
        ASSERT_TRUE(owner.Wait(WM_TRANSACTION_DONE(REQ_USER_LIST), 2000, &m));
        EXPECT_EQ((WPARAM)c.status, m.wp);
        EXPECT_EQ((LPARAM)&r, m.lp);
    }
}

TEST(DeleteContactsReader, ResultDecidesTheStatus) {
    struct Case {
        const char* what;
        std::vector<BYTE> body;
        BOOL read;
        DWORD status;
        WORD result;
    } const cases[] = {
        {"accepted", {0, 0}, TRUE, TX_OK, 0},
        {"refused", {3, 0}, TRUE, TX_REFUSED, 3},
        {"refused, high byte", {0, 1}, TRUE, TX_REFUSED, 0x100},
        {"one byte", {0}, FALSE, TX_UNREACHABLE, 0},
        {"empty", {}, FALSE, TX_UNREACHABLE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CDWordArray uids;
        SDeleteContactsRequest r(1, NULL, &uids);
        EXPECT_EQ(c.read, Read(r.m_pReader, &r, c.body));
        EXPECT_EQ(c.status, r.GetStatus());
        if (c.read) EXPECT_EQ(c.result, r.m_Result);
    }
}

// ---- 17: user details

std::vector<BYTE> DetailsReply(WORD result, const UserInfo* info, size_t cut = 0) {
    BodyWriter w;
    *w << result;
    if (info) info->Send(*w);
    std::vector<BYTE> b = w.Bytes();
    b.resize(b.size() - cut);
    return b;
}

UserInfo Details(DWORD uid) {
    UserInfo u(uid);
    u.m_strFirst = "Анна";
    u.m_strLast = "Петрова";
    u.m_strNick = "anna";
    u.m_strEMail = "anna@example.org";
    u.m_strPCity = "Тверь";
    u.m_bGender = 2;
    return u;
}

TEST(UserDetailsWriter, BodyIsTheAskedUid) {
    SUserDetailsRequest r(1, NULL, 0xA1B2C3D4);
    Written w = Write(r.m_pWriter, &r);
    EXPECT_EQ(std::vector<BYTE>({0xD4, 0xC3, 0xB2, 0xA1}), w.body);
    EXPECT_EQ(0, w.flags);
    EXPECT_TRUE(r.m_bQueued);
}

TEST(UserDetailsReader, ResultAndRecord) {
    const DWORD asked = 30501;
    UserInfo good = Details(asked), other = Details(30777);
    UserInfo huge = Details(asked);
    huge.m_strJob = CString('x', (int)core_requests::kMaxUserDetailsText + 1);
    struct Case {
        const char* what;
        std::vector<BYTE> body;
        BOOL read;
        DWORD status;
        bool record;
    } const cases[] = {
        {"the details", DetailsReply(0, &good), TRUE, TX_OK, true},
        {"refused, nothing follows", DetailsReply(4, NULL), TRUE, TX_REFUSED, false},
        {"refused, a record follows all the same", DetailsReply(1, &good), TRUE, TX_REFUSED, false},
        {"another user's record", DetailsReply(0, &other), TRUE, TX_REFUSED, false},
        {"record cut short", DetailsReply(0, &good, 2), FALSE, TX_UNREACHABLE, false},
        {"no record after result 0", DetailsReply(0, NULL), FALSE, TX_UNREACHABLE, false},
        {"a text past its bound", DetailsReply(0, &huge), FALSE, TX_UNREACHABLE, false},
        {"empty", {}, FALSE, TX_UNREACHABLE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SUserDetailsRequest r(1, NULL, asked);
        EXPECT_EQ(c.read, Read(r.m_pReader, &r, c.body));
        EXPECT_EQ(c.status, r.GetStatus());
        if (c.record) {
            EXPECT_EQ(asked, r.m_Info.m_dwUID);
            EXPECT_EQ(std::string("Анна"), std::string(r.m_Info.m_strFirst));
            EXPECT_EQ(std::string("Тверь"), std::string(r.m_Info.m_strPCity));
            EXPECT_EQ(std::string("anna@example.org"), std::string(r.m_Info.m_strEMail));
            EXPECT_EQ(2, r.m_Info.m_bGender);
        } else {
            // Nothing half read is left for the model.
            EXPECT_EQ(0u, r.m_Info.m_dwUID);
            EXPECT_TRUE(r.m_Info.m_strFirst.IsEmpty());
            EXPECT_TRUE(r.m_Info.m_strNick.IsEmpty());
        }
    }
}

}  // namespace
