// The status list: its reader over memory files (bounds, truncation, an
// oversized count) and the push path through the transaction manager into
// the contact list.
#include "requests_fixture.h"

#include "wire/request_bodies.h"
#include "requests/status_list_request.h"

namespace {

struct ReadResult {
    BOOL read;
    DWORD status;
    std::vector<DWORD> uids;
};

ReadResult ReadList(std::vector<BYTE> body) {
    SStatusListRequest t(1, NULL);
    BYTE empty = 0;
    CMemFile file(body.empty() ? &empty : body.data(), (UINT)body.size(), 0);
    ReadResult r;
    r.read = SStatusListRequest::Reader(&file, &t);
    r.status = t.GetStatus();
    POSITION pos = t.m_List.GetHeadPosition();
    while (pos) r.uids.push_back(t.m_List.GetNext(pos).m_dwUID);
    return r;
}

std::vector<BYTE> Cut(std::vector<BYTE> body, size_t drop) {
    body.resize(body.size() - drop);
    return body;
}

std::vector<DynamicUserInfo> Records(DWORD first, int n) {
    std::vector<DynamicUserInfo> v;
    for (int i = 0; i < n; ++i) v.push_back(StatusRecord(first + i, STATUS_ONLINE));
    return v;
}

TEST(StatusListReader, ReadsWhatIsThereAndRefusesTheRest) {
    const std::vector<DynamicUserInfo> two = Records(30001, 2);
    DynamicUserInfo longText = StatusRecord(30003, STATUS_ONLINE);
    longText.m_strAddress = CString('1', (int)core_requests::kMaxStatusAddressText + 1);
    struct Case {
        const char* what;
        std::vector<BYTE> body;
        bool read;
        std::vector<DWORD> uids;
    } const cases[] = {
        {"count 0", StatusBody({}), true, {}},
        {"two records", StatusBody(two), true, {30001, 30002}},
        {"the last record cut short", Cut(StatusBody(two), 3), false, {}},
        {"a record missing", StatusBody(3, two), false, {}},
        {"only half the count", {0x02}, false, {}},
        {"an empty body", {}, false, {}},
        {"an address text past its bound", StatusBody({longText}), false, {}},
        {"a count no body of this size can hold", StatusBody(0xFFFF, two), false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReadResult r = ReadList(c.body);
        EXPECT_EQ(c.read, r.read != FALSE);
        EXPECT_EQ(c.read ? (DWORD)TX_OK : (DWORD)TX_UNREACHABLE, r.status);
        EXPECT_EQ(c.uids, r.uids);
    }
}

TEST(StatusListReader, FieldsOfEachRecordArrive) {
    DynamicUserInfo a = StatusRecord(30011, STATUS_BUSY, 0x0A00007F, 7201);
    DynamicUserInfo b = StatusRecord(30012, STATUS_OFFLINE, 0x0B00007F, 7202);
    std::vector<BYTE> body = StatusBody({a, b});
    SStatusListRequest t(1, NULL);
    CMemFile file(body.data(), (UINT)body.size(), 0);
    ASSERT_TRUE(SStatusListRequest::Reader(&file, &t));
    ASSERT_EQ(2, (int)t.m_List.GetCount());
    const DynamicUserInfo* want[] = {&a, &b};
    POSITION pos = t.m_List.GetHeadPosition();
    for (const DynamicUserInfo* w : want) {
        const DynamicUserInfo& got = t.m_List.GetNext(pos);
        EXPECT_EQ(w->m_dwUID, got.m_dwUID);
        EXPECT_EQ(w->m_bStatus, got.m_bStatus);
        EXPECT_EQ(w->m_dwAddress, got.m_dwAddress);
        EXPECT_EQ(w->m_wPort, got.m_wPort);
        EXPECT_EQ(w->m_dwLinkFlags, got.m_dwLinkFlags);
        EXPECT_EQ(w->m_dwVersion, got.m_dwVersion);
        EXPECT_EQ(std::string(w->m_strAddress), std::string(got.m_strAddress));
    }
}

// The bound holds even when every record is really there: nothing is read.
TEST(StatusListReader, CountAboveTheBoundIsRefusedBeforeAnyRecord) {
    const int over = (int)core_requests::kMaxStatusRecords + 1;
    ReadResult r = ReadList(StatusBody(Records(100000, over)));
    EXPECT_FALSE(r.read);
    EXPECT_EQ((DWORD)TX_UNREACHABLE, r.status);
    EXPECT_TRUE(r.uids.empty());
    // At the bound the list is read whole.
    r = ReadList(StatusBody(Records(100000, over - 1)));
    EXPECT_TRUE(r.read);
    EXPECT_EQ((size_t)over - 1, r.uids.size());
}

TEST(StatusListBounds, CountMustFitTheBytesLeft) {
    const size_t rec = core_requests::kMinStatusRecordBytes;
    struct Case {
        uint32_t count;
        size_t left;
        bool fits;
    } const cases[] = {
        {0, 0, true}, {1, rec - 1, false}, {1, rec, true}, {10, 10 * rec, true}, {10, 10 * rec - 1, false},
        {core_requests::kMaxStatusRecords, core_requests::kMaxStatusRecords * rec, true},
        {core_requests::kMaxStatusRecords + 1, 1u << 30, false}, {0xFFFFFFFFu, 0xFFFFFFFFu, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.fits, core_requests::StatusCountFits(c.count, c.left)) << c.count << " in " << c.left;
    // The smallest record really is that small.
    DynamicUserInfo r;
    r.m_strAddress.Empty();
    BodyWriter w;
    r.Send(*w);
    EXPECT_EQ(rec, w.Bytes().size());
}

// ---- through the manager

class StatusPushTest : public ManagerOverListTest {
protected:
    std::string Log() const { return qtest::ReadFileBytes(logPath); }
    bool Done() { return manager->GetEntryCount() == 0; }
};

TEST_F(StatusPushTest, PushOfCode9ReachesTheContactList) {
    PushFromReader(REQ_PUSH_STATUS,
                   StatusBody({StatusRecord(kFriend, STATUS_AWAY), StatusRecord(77777, STATUS_ONLINE)}));
    ASSERT_TRUE(PumpUntil([&] { return Done(); }));
    EXPECT_EQ(STATUS_AWAY, m_list.GetUserStatus(kFriend));
    EXPECT_EQ(STATUS_OFFLINE, m_list.GetUserStatus(kOther));
    EXPECT_EQ(Calls({"UpdateStatus|30501|3|G"}), m_view.Take());
    EXPECT_FALSE(m_list.IsInContactList(77777));   // records of strangers are ignored
    EXPECT_NE(std::string::npos, Log().find("\n *** OnContactListNotify with ErrCode 0"));

    DynamicUserInfo net;
    m_list.GetUserNetInfo(kFriend, &net);
    EXPECT_EQ("127.0.0.1", std::string(net.m_strAddress));
    EXPECT_EQ(7100, net.m_wPort);
}

TEST_F(StatusPushTest, CountZeroChangesNothing) {
    PushFromReader(REQ_PUSH_STATUS, StatusBody({StatusRecord(kFriend, STATUS_ONLINE)}));
    ASSERT_TRUE(PumpUntil([&] { return Done(); }));
    m_view.Take();
    PushFromReader(REQ_PUSH_STATUS, StatusBody({}));
    ASSERT_TRUE(PumpUntil([&] { return Done(); }));
    EXPECT_EQ(STATUS_ONLINE, m_list.GetUserStatus(kFriend));
    EXPECT_EQ(STATUS_OFFLINE, m_list.GetUserStatus(kOther));
    EXPECT_TRUE(m_view.Take().empty());
}

TEST_F(StatusPushTest, FailedListIsLoggedAndAppliesNothing) {
    // One good record before the cut: not even it may reach the list.
    std::vector<BYTE> body = StatusBody(2, {StatusRecord(kFriend, STATUS_ONLINE)});
    PushFromReader(REQ_PUSH_STATUS, body);
    ASSERT_TRUE(PumpUntil([&] { return Done(); }));
    EXPECT_EQ(STATUS_OFFLINE, m_list.GetUserStatus(kFriend));
    EXPECT_TRUE(m_view.Take().empty());
    EXPECT_NE(std::string::npos, Log().find("\n *** OnContactListNotify with ErrCode 2"));
}

}  // namespace
