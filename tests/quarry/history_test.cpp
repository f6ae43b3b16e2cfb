// The event history: ids, blobs, states, unread items, clean-up, files.
#include <stdlib.h>
#include <string.h>

#include "blob_codec.h"
#include "quarry_fixture.h"

using qtest::HostileTexts;

namespace {

// The blob of a text as a typed stream writes it: u32 length, bytes, NUL.
std::string TextBlob(const std::string& text) {
    quarry_blob::Writer w;
    w.Text(text);
    return std::string(w.Bytes().begin(), w.Bytes().end());
}

HistoryItem MakeItem(DWORD uid, WORD kind, const std::string& text, const std::string& blob, BOOL outgoing = FALSE,
                     DWORD time = 1000000) {
    HistoryItemInfo info;
    info.m_dwUID = uid;
    info.m_strName = "Nick 'n' %d";
    info.m_strText = CString(text.c_str(), int(text.size()));
    info.m_wKind = kind;
    info.m_dwStateID = 10414;
    info.m_bChecked = outgoing;
    info.m_bOutgoing = BYTE(outgoing);
    info.m_dwTime = time;
    info.m_dwDataSize = DWORD(blob.size());
    info.m_pData = reinterpret_cast<const BYTE*>(blob.data());
    return HistoryItem(info);
}

std::string Data(SDBHOBase& store, DWORD uid, WORD kind, DWORD id, WORD* err = NULL) {
    BYTE* data = NULL;
    DWORD size = 0;
    WORD e = store.GetItemData(uid, kind, id, &data, &size);
    if (err) *err = e;
    std::string out = data ? std::string(reinterpret_cast<char*>(data), size) : std::string();
    free(data);
    return out;
}

int Count(SDBHOBase& store, DWORD uid, WORD kind) {
    CPtrList items;
    if (store.GetItemList(uid, kind, items)) return -1;
    int n = items.GetCount();
    DeleteHistoryItems(items);
    return n;
}

}  // namespace

TEST_F(QuarryTest, AddGivesTheIdAndTheBlobReadsBack) {
    SDBHistory h;
    DWORD last = 0;
    for (const std::string& text : HostileTexts()) {
        HistoryItem item = MakeItem(10002, 12, text, TextBlob(text));
        EXPECT_EQ(0xFFFFFFFFu, item.m_dwID);
        ASSERT_EQ(QR_OK, h.Add(item));
        EXPECT_GT(item.m_dwID, last);
        last = item.m_dwID;
        EXPECT_EQ(TextBlob(text), Data(h, 10002, 12, item.m_dwID));
    }
    CPtrList items;
    ASSERT_EQ(QR_OK, h.GetItemList(10002, 12, items));
    ASSERT_EQ(int(HostileTexts().size()), items.GetCount());
    size_t i = 0;
    for (POSITION pos = items.GetHeadPosition(); pos; ++i) {
        HistoryItem* it = static_cast<HistoryItem*>(items.GetNext(pos));
        const std::string& text = HostileTexts()[i];
        EXPECT_EQ(text, std::string(it->m_strDescription, it->m_strDescription.GetLength()));
        EXPECT_STREQ("Nick 'n' %d", it->m_strName);
        EXPECT_EQ(12, it->m_wKind);
        EXPECT_EQ(10414u, it->m_dwStateID);
        EXPECT_EQ(0, it->m_bOutgoing);
        EXPECT_EQ(1000000u, it->m_dwTime);
        EXPECT_EQ(TextBlob(text).size(), it->m_dwDataSize);
        EXPECT_EQ(NULL, it->m_pData);  // lists come without their data
    }
    DeleteHistoryItems(items);
}

TEST_F(QuarryTest, ItemWithoutDataAnswersNoDataAndUnknownIdsAreNotFound) {
    SDBHistory h;
    HistoryItem item = MakeItem(10002, 31, "chat", "");
    ASSERT_EQ(QR_OK, h.Add(item));
    WORD err = 0;
    Data(h, 10002, 31, item.m_dwID, &err);
    EXPECT_EQ(QR_NO_DATA, err);
    Data(h, 10002, 31, item.m_dwID + 100, &err);
    EXPECT_EQ(QR_NOT_FOUND, err);
    Data(h, 10003, 31, 1, &err);
    EXPECT_EQ(QR_NOT_FOUND, err);
    EXPECT_EQ(0, Count(h, 10003, 31));  // a user with no history lists nothing
    HistoryItem conf = MakeItem(10002, 60, "x", "");
    EXPECT_EQ(QR_BAD_KIND, h.Add(conf));
}

TEST_F(QuarryTest, IdsAreNeverReusedAfterDeletion) {
    SDBHistory h;
    HistoryItem a = MakeItem(10002, 12, "a", TextBlob("a"));
    HistoryItem b = MakeItem(10002, 12, "b", TextBlob("b"));
    ASSERT_EQ(QR_OK, h.Add(a));
    ASSERT_EQ(QR_OK, h.Add(b));
    ASSERT_EQ(QR_OK, h.DeleteItem(10002, 12, b.m_dwID, TRUE));
    EXPECT_EQ(QR_NOT_FOUND, h.DeleteItem(10002, 12, b.m_dwID, TRUE));
    HistoryItem c = MakeItem(10002, 12, "c", TextBlob("c"));
    ASSERT_EQ(QR_OK, h.Add(c));
    EXPECT_GT(c.m_dwID, b.m_dwID);
    WORD err = 0;
    Data(h, 10002, 12, b.m_dwID, &err);
    EXPECT_EQ(QR_NOT_FOUND, err);
    EXPECT_EQ(TextBlob("a"), Data(h, 10002, 12, a.m_dwID));
}

TEST_F(QuarryTest, StatesUnreadItemsAndPositions) {
    SDBHistory h;
    HistoryItem in1 = MakeItem(10002, 12, "first", TextBlob("first"), FALSE, 500);
    HistoryItem out1 = MakeItem(10002, 12, "mine", TextBlob("mine"), TRUE, 600);
    HistoryItem in2 = MakeItem(10002, 12, "second", TextBlob("second"), FALSE, 400);
    HistoryItem other = MakeItem(10005, 12, "other", TextBlob("other"), FALSE, 300);
    HistoryItem file = MakeItem(10002, 33, "file", "", FALSE, 100);
    for (HistoryItem* it : {&in1, &out1, &in2, &other, &file}) ASSERT_EQ(QR_OK, h.Add(*it));

    ASSERT_EQ(QR_OK, h.UpdateRespondID(10002, 33, file.m_dwID, 129));
    EXPECT_EQ(QR_NOT_FOUND, h.UpdateRespondID(10002, 33, file.m_dwID + 1, 129));
    HistoryItem got;
    ASSERT_EQ(QR_OK, h.GetItemByPosition(10002, 33, 0, &got));
    EXPECT_EQ(129u, got.m_dwStateID);
    EXPECT_EQ(file.m_dwID, got.m_dwID);
    ASSERT_EQ(QR_OK, h.GetItemByPosition(10002, 12, 1, &got));
    EXPECT_EQ(out1.m_dwID, got.m_dwID);
    EXPECT_EQ(QR_NOT_FOUND, h.GetItemByPosition(10002, 12, 3, &got));

    CDWordArray uids;
    uids.Add(10002);
    uids.Add(10009);
    CPtrList unread;
    ASSERT_EQ(QR_OK, h.GetUncheckItems(uids, unread));
    ASSERT_EQ(2, unread.GetCount());
    // Oldest first, with the data that holds the text.
    HistoryItem* u0 = static_cast<HistoryItem*>(unread.GetHead());
    HistoryItem* u1 = static_cast<HistoryItem*>(unread.GetTail());
    EXPECT_EQ(in2.m_dwID, u0->m_dwID);
    EXPECT_EQ(in1.m_dwID, u1->m_dwID);
    ASSERT_NE(nullptr, u0->m_pData);
    EXPECT_STREQ("second", reinterpret_cast<const char*>(u0->m_pData) + 4);
    DeleteHistoryItems(unread);

    ASSERT_EQ(QR_OK, h.SetCheck(10002, 12, in2.m_dwID));
    ASSERT_EQ(QR_OK, h.GetUncheckItems(uids, unread));
    ASSERT_EQ(1, unread.GetCount());
    EXPECT_EQ(in1.m_dwID, static_cast<HistoryItem*>(unread.GetHead())->m_dwID);
    DeleteHistoryItems(unread);
}

TEST_F(QuarryTest, FilesAreThoseExportAndImportCheck) {
    struct KindName {
        WORD kind;
        const char* index;
        const char* data;
    } kinds[] = {{12, "hMesg.hdb", "hMesgData.hdb"},        {31, "hChat.hdb", "hChatData.hdb"},
                 {33, "hFile.hdb", "hFileData.hdb"},        {39, "hVoice.hdb", "hVoiceData.hdb"},
                 {43, "hVoiceMsg.hdb", "hVoiceMsgData.hdb"}, {48, "hTranacMsg.hdb", "hTranacDataMsg.hdb"},
                 {62, "hMulti.hdb", "hMultiData.hdb"}};
    SDBHistory h;
    for (const KindName& k : kinds) {
        HistoryItem item = MakeItem(10002, k.kind, "t", TextBlob("t"));
        ASSERT_EQ(QR_OK, h.Add(item));
        CString name;
        ASSERT_EQ(QR_OK, h.GetFileName(name, k.kind, 0));
        EXPECT_STREQ(k.index, name);
        ASSERT_EQ(QR_OK, h.GetFileName(name, k.kind, 1));
        EXPECT_STREQ(k.data, name);
    }
    // Export and import ask for the history root, then copy or check the
    // files: by then only the index and data files are there.
    CString root;
    ASSERT_EQ(QR_OK, GetVTXPath(root, VTX_PATH_HISTORY, kUid));
    CString folder;
    ASSERT_EQ(QR_OK, GetVTXPath(folder, VTX_PATH_USER, 0, 10002));
    std::vector<std::string> files = qtest::ListFolder(std::string(folder));
    EXPECT_EQ(14u, files.size());
    for (const KindName& k : kinds) {
        EXPECT_TRUE(qtest::FileExists(std::string(folder) + "\\" + k.index)) << k.index;
        EXPECT_TRUE(qtest::FileExists(std::string(folder) + "\\" + k.data)) << k.data;
    }
    EXPECT_EQ(std::string(root) + "\\10002", std::string(folder));
    // A copy taken now holds every item.
    std::string copy = std::string(folder) + "\\..\\copy";
    CreateDirectoryA(copy.c_str(), NULL);
    for (const std::string& f : files)
        ASSERT_TRUE(CopyFileA((std::string(folder) + "\\" + f).c_str(), (copy + "\\" + f).c_str(), FALSE));
    // Replacing the folder works while its pairs are open (import does it).
    EXPECT_EQ(TextBlob("t"), Data(h, 10002, 12, 1));
    ASSERT_EQ(QR_OK, DeleteDir(folder));
    ASSERT_TRUE(MoveFileA(copy.c_str(), std::string(folder).c_str()));
    for (const KindName& k : kinds) EXPECT_EQ(TextBlob("t"), Data(h, 10002, k.kind, 1)) << k.index;
}

TEST_F(QuarryTest, DeletingKindsAndUsersRemovesTheirFiles) {
    SDBHistory h;
    for (WORD kind : {12, 31}) {
        HistoryItem item = MakeItem(10002, kind, "t", TextBlob("t"));
        ASSERT_EQ(QR_OK, h.Add(item));
    }
    HistoryItem keep = MakeItem(10003, 12, "keep", TextBlob("keep"));
    ASSERT_EQ(QR_OK, h.Add(keep));
    CString folder;
    GetVTXPath(folder, VTX_PATH_USER, 0, 10002);
    ASSERT_EQ(QR_OK, h.DeleteClass(10002, 31));
    EXPECT_FALSE(qtest::FileExists(std::string(folder) + "\\hChat.hdb"));
    EXPECT_FALSE(qtest::FileExists(std::string(folder) + "\\hChatData.hdb"));
    EXPECT_EQ(1, Count(h, 10002, 12));
    ASSERT_EQ(QR_OK, h.DeleteUser(10002));
    EXPECT_EQ(0, Count(h, 10002, 12));
    EXPECT_FALSE(qtest::FolderExists(std::string(folder)));
    EXPECT_EQ(1, Count(h, 10003, 12));
}

TEST_F(QuarryTest, SystemSendersShareFolderOne) {
    SDBHistory h;
    HistoryItem a = MakeItem(1, 12, "server", TextBlob("server"));
    HistoryItem b = MakeItem(57, 12, "robot", TextBlob("robot"));
    ASSERT_EQ(QR_OK, h.Add(a));
    ASSERT_EQ(QR_OK, h.Add(b));
    CString root;
    GetVTXPath(root, VTX_PATH_HISTORY);
    std::vector<std::string> folders = qtest::ListFolder(std::string(root));
    ASSERT_EQ(1u, folders.size());
    EXPECT_EQ("1", folders[0]);
    EXPECT_EQ(2, Count(h, 1, 12));   // the SYSTEM user shows them all
    EXPECT_EQ(1, Count(h, 57, 12));  // each sender his own
    EXPECT_EQ(TextBlob("robot"), Data(h, 57, 12, b.m_dwID));
    ASSERT_EQ(QR_OK, h.DeleteClass(57, 12));
    EXPECT_EQ(1, Count(h, 1, 12));
}

TEST_F(QuarryTest, CleanupDeletesOldItemsOfEveryUserAndEmptiedFiles) {
    SDBHistory h;
    HistoryItem old1 = MakeItem(10002, 12, "old", TextBlob("old"), FALSE, 100);
    HistoryItem new1 = MakeItem(10002, 12, "new", TextBlob("new"), FALSE, 900);
    HistoryItem old2 = MakeItem(10004, 31, "old", TextBlob("old"), FALSE, 200);
    for (HistoryItem* it : {&old1, &new1, &old2}) ASSERT_EQ(QR_OK, h.Add(*it));
    ASSERT_EQ(QR_OK, h.Cleanup(500));
    CPtrList items;
    ASSERT_EQ(QR_OK, h.GetItemList(10002, 12, items));
    ASSERT_EQ(1, items.GetCount());
    EXPECT_EQ(new1.m_dwID, static_cast<HistoryItem*>(items.GetHead())->m_dwID);
    DeleteHistoryItems(items);
    CString folder;
    GetVTXPath(folder, VTX_PATH_USER, 0, 10004);
    EXPECT_FALSE(qtest::FileExists(std::string(folder) + "\\hChat.hdb"));
    ASSERT_EQ(QR_OK, h.Cleanup(0xFFFFFFFF));
    EXPECT_EQ(0, Count(h, 10002, 12));
}

TEST_F(QuarryTest, CardDataIsProtectedAtRestAndReadsBackClear) {
    quarry_blob::ItemBlob deal;
    deal.kind = 48;
    deal.card.amount = 1500;
    deal.card.expiry = 0x0A05;
    deal.card.number = "4111111111111111";
    deal.card.postalCode = "10115";
    deal.card.cardType = "VISA";
    deal.card.name = "IVAN PETROV";
    deal.text = "EN:pay";
    std::vector<uint8_t> bytes = quarry_blob::EncodeItem(deal);
    std::string blob(bytes.begin(), bytes.end());
    SDBHistory h;
    HistoryItem item = MakeItem(10002, 48, "EN:pay", blob);
    ASSERT_EQ(QR_OK, h.Add(item));
    EXPECT_EQ(blob, Data(h, 10002, 48, item.m_dwID));
    CString folder;
    GetVTXPath(folder, VTX_PATH_USER, 0, 10002);
    std::string onDisk = qtest::ReadFileBytes(std::string(folder) + "\\hTranacDataMsg.hdb");
    ASSERT_FALSE(onDisk.empty());
    EXPECT_EQ(std::string::npos, onDisk.find("4111111111111111"));
    EXPECT_EQ(std::string::npos, onDisk.find("IVAN PETROV"));
}

TEST_F(QuarryTest, LastItemsComeOldestFirstWithData) {
    SDBHistory h;
    std::vector<DWORD> ids;
    for (int i = 0; i < 12; ++i) {
        std::string t = "m" + std::to_string(i);
        HistoryItem item = MakeItem(10002, 12, t, TextBlob(t));
        ASSERT_EQ(QR_OK, h.Add(item));
        ids.push_back(item.m_dwID);
    }
    CPtrList items;
    ASSERT_EQ(QR_OK, h.GetLastItems(10002, 12, 5, items, TRUE));
    ASSERT_EQ(5, items.GetCount());
    int i = 7;
    for (POSITION pos = items.GetHeadPosition(); pos; ++i) {
        HistoryItem* it = static_cast<HistoryItem*>(items.GetNext(pos));
        EXPECT_EQ(ids[size_t(i)], it->m_dwID);
        ASSERT_NE(nullptr, it->m_pData);
        EXPECT_EQ(TextBlob("m" + std::to_string(i)), std::string(reinterpret_cast<char*>(it->m_pData), it->m_dwDataSize));
    }
    DeleteHistoryItems(items);
}

TEST_F(QuarryTest, UpkeepRemovesWhatNoItemNamesAndKeepsTheRest) {
    SDBHistory h;
    // A transfer kept in the history names its tree package; another package
    // of the same kind names no item any more.
    quarry_blob::ItemBlob file;
    file.kind = 33;
    file.tag = quarry_blob::kTransferHistoryTag;
    for (int i = 0; i < 16; ++i) file.transferId[i] = BYTE(0x10 + i);
    file.text = "EN:files";
    std::vector<uint8_t> bytes = quarry_blob::EncodeItem(file);
    HistoryItem item = MakeItem(10002, 33, "files", std::string(bytes.begin(), bytes.end()));
    ASSERT_EQ(QR_OK, h.Add(item));
    CString kept = GetFtpFileName(file.transferId, 2, TRUE, 10002);
    BYTE other[16] = {1};
    CString stale = GetFtpFileName(other, 2, TRUE, 10002);
    CString working = GetFtpFileName(other, 0, TRUE, 10002);
    for (const CString& f : {kept, stale, working}) qtest::WriteFileBytes(std::string(f), "pkg");

    // A kind whose items were all deleted, its files still there.
    HistoryItem chat = MakeItem(10002, 31, "c", TextBlob("c"));
    ASSERT_EQ(QR_OK, h.Add(chat));
    ASSERT_EQ(QR_OK, h.DeleteItem(10002, 31, chat.m_dwID, FALSE));
    // Rows of a user the address book no longer has.
    SDBUserInfo ui;
    BYTE key[3] = {1, 2, 3};
    ASSERT_EQ(QR_OK, ui.SetKey(10009, key, 3));

    ASSERT_EQ(QR_OK, SDBFixer::DeleteOldData());
    EXPECT_TRUE(qtest::FileExists(std::string(kept)));
    EXPECT_FALSE(qtest::FileExists(std::string(stale)));
    EXPECT_TRUE(qtest::FileExists(std::string(working)));  // a transfer may still be running
    CString folder;
    GetVTXPath(folder, VTX_PATH_USER, 0, 10002);
    EXPECT_FALSE(qtest::FileExists(std::string(folder) + "\\hChat.hdb"));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), Data(h, 10002, 33, item.m_dwID));
    BYTE* k = NULL;
    DWORD n = 0;
    EXPECT_EQ(QR_NOT_FOUND, ui.GetKey(10009, &k, &n));
    // Deleting the item with its files takes the package it names.
    ASSERT_EQ(QR_OK, h.DeleteItem(10002, 33, item.m_dwID, TRUE));
    EXPECT_FALSE(qtest::FileExists(std::string(kept)));
}

TEST_F(QuarryTest, DamagedFilesAreReportedAndTouchNothingElse) {
    SDBHistory h;
    HistoryItem a = MakeItem(10002, 12, "a", TextBlob("a"));
    HistoryItem b = MakeItem(10003, 12, "b", TextBlob("b"));
    ASSERT_EQ(QR_OK, h.Add(a));
    ASSERT_EQ(QR_OK, h.Add(b));
    CString root, folder;
    GetVTXPath(root, VTX_PATH_HISTORY);  // closes the files
    GetVTXPath(folder, VTX_PATH_USER, 0, 10002);
    qtest::WriteFileBytes(std::string(folder) + "\\hMesg.hdb", std::string(8192, '\x5A'));
    CPtrList items;
    EXPECT_EQ(QR_CORRUPT, h.GetItemList(10002, 12, items));
    EXPECT_EQ(0, items.GetCount());
    HistoryItem c = MakeItem(10002, 12, "c", TextBlob("c"));
    EXPECT_EQ(QR_CORRUPT, h.Add(c));
    EXPECT_EQ(TextBlob("b"), Data(h, 10003, 12, b.m_dwID));

    SDB::Down();
    CString account = CString(m_place.root.c_str()) + "\\10001 127.0.0.1\\Account.db";
    qtest::WriteFileBytes(std::string(account), std::string(4096, '\x01'));
    EXPECT_EQ(QR_CORRUPT, SDB::Init(NULL));
    EXPECT_EQ(0u, SDB::GetActiveUser());
}
