// The outbox: stored layouts as the pages read them, schedules, emptiness.
#include <stdlib.h>
#include <string.h>

#include "quarry_fixture.h"

namespace {

DWORD U32At(const std::string& b, size_t at) {
    DWORD v = 0;
    memcpy(&v, b.data() + at, 4);
    return v;
}

std::string Blob(DWORD uid, WORD kind, DWORD id) {
    SDBOutbox o;
    BYTE* data = NULL;
    DWORD size = 0;
    if (o.GetItemData(uid, kind, id, &size, &data)) return std::string();
    std::string out(reinterpret_cast<char*>(data), size);
    free(data);
    return out;
}

OutboxItem Scheduled(DWORD uid, WORD kind) {
    OutboxItem item;
    item.m_dwUID = uid;
    item.m_wKind = kind;
    item.m_strNick = "Nick \xCD\xE8\xEA";
    item.m_nMode = OutboxItem::MODE_WEEKLY;
    item.m_wYear = 2026;
    item.m_wMonth = 13;  // kept as given: the delivery makes it valid
    item.m_wWeekDay = 2;
    item.m_wDay = 31;
    item.m_wHour = 9;
    item.m_wMinute = 30;
    item.m_bOnlyOnline = 1;
    item.m_bSendMinimized = 1;
    return item;
}

}  // namespace

TEST_F(QuarryTest, TextItemsHoldTheirTextAfterFourBytes) {
    for (WORD kind : {12, 31, 39, 62}) {
        OutboxItem item = Scheduled(10002, kind);
        ASSERT_EQ(QR_OK, item.Store("EN:\xCF\xF0\xE8\xE2\xE5\xF2 100% 'x'"));
        std::string b = Blob(10002, kind, item.m_dwID);
        ASSERT_GE(b.size(), 5u);
        EXPECT_STREQ("EN:\xCF\xF0\xE8\xE2\xE5\xF2 100% 'x'", b.c_str() + 4) << kind;
        EXPECT_EQ(b.size() - 5, U32At(b, 0));
    }
}

TEST_F(QuarryTest, TransferVoiceAndDealItemsKeepTheLayoutsThePagesRead) {
    OutboxItem file = Scheduled(10002, 33);
    for (int i = 0; i < 16; ++i) file.m_TransferId[i] = BYTE(0xF0 + i);
    ASSERT_EQ(QR_OK, file.Store("EN:files"));
    std::string b = Blob(10002, 33, file.m_dwID);
    ASSERT_GE(b.size(), 25u);
    EXPECT_EQ(0xFFFFFFFEu, U32At(b, 0));
    EXPECT_EQ(0, memcmp(b.data() + 4, file.m_TransferId, 16));
    EXPECT_STREQ("EN:files", b.c_str() + 24);

    OutboxItem voice = Scheduled(10002, 43);
    voice.m_strVoiceFile = "C:\\In\\VoiceMsg_3.wav";
    voice.m_dwVoiceSize = 48000;
    ASSERT_EQ(QR_OK, voice.Store("EN:hear me"));
    b = Blob(10002, 43, voice.m_dwID);
    DWORD n = U32At(b, 4);
    ASSERT_EQ(strlen("C:\\In\\VoiceMsg_3.wav"), n);
    EXPECT_STREQ("C:\\In\\VoiceMsg_3.wav", b.c_str() + 8);
    EXPECT_EQ(48000u, U32At(b, 9 + n));
    EXPECT_STREQ("EN:hear me", b.c_str() + n + 17);

    OutboxItem deal = Scheduled(10002, 48);
    deal.m_Card.m_dwAmount = 250;
    deal.m_Card.m_wExpiry = 0x0B03;
    deal.m_Card.m_strNumber = "5500 0000 0000 0004";
    deal.m_Card.m_strPostalCode = "101000";
    deal.m_Card.m_strCardType = "MC";
    deal.m_Card.m_strName = "\xC8\xC2\xC0\xCD";
    ASSERT_EQ(QR_OK, deal.Store("EN:buy"));
    b = Blob(10002, 48, deal.m_dwID);
    EXPECT_EQ(250u, U32At(b, 0));
    WORD expiry = 0;
    memcpy(&expiry, b.data() + 4, 2);
    EXPECT_EQ(0x0B03, expiry);
    // Four texts, each u32 length, characters, NUL: number, postal code, type, name.
    size_t at = 6;
    for (const char* want : {"5500 0000 0000 0004", "101000", "MC", "\xC8\xC2\xC0\xCD"}) {
        DWORD len = U32At(b, at);
        EXPECT_EQ(std::string(want), std::string(b.data() + at + 4, len));
        EXPECT_EQ('\0', b[at + 4 + len]);
        at += 4 + len + 1;
    }
    at += 4;  // the reserved word
    EXPECT_STREQ("EN:buy", b.c_str() + at + 4);

    // Without its extra record an item holds the text alone.
    OutboxItem copy = Scheduled(10003, 33);
    ASSERT_EQ(QR_OK, copy.Store("EN:files", FALSE));
    EXPECT_STREQ("EN:files", Blob(10003, 33, copy.m_dwID).c_str() + 4);
}

TEST_F(QuarryTest, SchedulesRoundTripAndOutboxFilesStayApartFromHistory) {
    OutboxItem item = Scheduled(10002, 12);
    ASSERT_EQ(QR_OK, item.Store("EN:later"));
    SDBOutbox o;
    CPtrList items;
    ASSERT_EQ(QR_OK, o.GetItemList(10002, 12, items));
    ASSERT_EQ(1, items.GetCount());
    OutboxItem* got = static_cast<OutboxItem*>(items.GetHead());
    EXPECT_EQ(item.m_dwID, got->m_dwID);
    EXPECT_STREQ("Nick \xCD\xE8\xEA", got->m_strNick);
    EXPECT_EQ(OutboxItem::MODE_WEEKLY, got->m_nMode);
    EXPECT_EQ(2026, got->m_wYear);
    EXPECT_EQ(13, got->m_wMonth);
    EXPECT_EQ(2, got->m_wWeekDay);
    EXPECT_EQ(31, got->m_wDay);
    EXPECT_EQ(9, got->m_wHour);
    EXPECT_EQ(30, got->m_wMinute);
    EXPECT_EQ(1, got->m_bOnlyOnline);
    EXPECT_EQ(1, got->m_bSendMinimized);
    EXPECT_EQ(1, got->m_bOutgoing);
    EXPECT_STREQ("EN:later", got->m_strDescription);
    DeleteHistoryItems(items);

    OutboxItem byPos;
    ASSERT_EQ(QR_OK, o.GetItem(10002, 12, 0, &byPos));
    EXPECT_EQ(item.m_dwID, byPos.m_dwID);
    OutboxItem once;
    once.m_nMode = OutboxItem::MODE_NEXT_ONLINE;
    ASSERT_EQ(QR_OK, o.GetItemById(10002, 12, item.m_dwID, &once));
    EXPECT_EQ(OutboxItem::MODE_WEEKLY, once.m_nMode);

    CString name;
    ASSERT_EQ(QR_OK, o.GetFileName(name, 12, 0));
    EXPECT_STREQ("Outbox\\hMesg.hdb", name);
    CString folder;
    GetVTXPath(folder, VTX_PATH_USER, 0, 10002);
    EXPECT_TRUE(qtest::FileExists(std::string(folder) + "\\" + std::string(name)));
    EXPECT_FALSE(qtest::FileExists(std::string(folder) + "\\hMesg.hdb"));
    SDBHistory h;
    CPtrList hist;
    ASSERT_EQ(QR_OK, h.GetItemList(10002, 12, hist));
    EXPECT_EQ(0, hist.GetCount());

    EXPECT_FALSE(o.IsEmpty(10002, 12));
    EXPECT_TRUE(o.IsEmpty(10002, 31));
    ASSERT_EQ(QR_OK, o.DeleteItem(10002, 12, item.m_dwID, FALSE));
    EXPECT_TRUE(o.IsEmpty(10002, 12));
    ASSERT_EQ(QR_OK, o.DeleteClass(10002, 12));
    EXPECT_FALSE(qtest::FileExists(std::string(folder) + "\\" + std::string(name)));
}

TEST_F(QuarryTest, DeletingAnOutboxTransferWithFilesTakesItsPackage) {
    OutboxItem file = Scheduled(10002, 33);
    for (int i = 0; i < 16; ++i) file.m_TransferId[i] = BYTE(i * 3);
    ASSERT_EQ(QR_OK, file.Store("EN:f"));
    CString package = GetFtpFileName(file.m_TransferId, 1, FALSE, 10002);
    qtest::WriteFileBytes(std::string(package), "package");
    SDBOutbox o;
    // Handed to a compose window: the package stays for it.
    OutboxItem second = file;
    ASSERT_EQ(QR_OK, second.Store("EN:f"));
    ASSERT_EQ(QR_OK, o.DeleteItem(10002, 33, second.m_dwID, FALSE));
    EXPECT_TRUE(qtest::FileExists(std::string(package)));
    ASSERT_EQ(QR_OK, o.DeleteItem(10002, 33, file.m_dwID, TRUE));
    EXPECT_FALSE(qtest::FileExists(std::string(package)));
}
