// The kind-33 history record of a file transfer: its blob, its state before
// and after the answer, and the set kept beside it as a type-2 package.
#include "contacts_fixture.h"

#include <quarry_history.h>
#include <quarry_paths.h>
#include <quarry_stores.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "contacts/contact_history.h"
#include "package/transfer_history_item.h"
#include "package/transfer_package.h"
#include "transaction/peer_request.h"

namespace {

// One object that passes both as a request and as a transfer item, so the history code can reach
// the text through one base and the id and file tree through the other.
class TransferItem : public SPeerRequest, public SFileTransferHistoryItem {
public:
    TransferItem(DWORD uid, BOOL outgoing, DWORD answer, SFileTreeNode* tree)
        : SPeerRequest(uid, "EN:files for you", NULL), m_tree(tree) {
        m_bOutgoing = outgoing;
        m_Answer = answer;
        m_Time = 1700000200;
        // The id is the fixed run A0 to AF, so the stored blob can be compared byte for byte.
        for (int i = 0; i < 16; ++i) m_id[i] = (BYTE)(0xA0 + i);
    }
    // The item owns the tree it was given and frees it here, so a caller must not delete it as
    // well. The tree may be NULL, as in the second test.
    ~TransferItem() override { DeleteTreeNode(m_tree); }
    WORD GetCode() const override { return 33; }
    void GetTransferId(BYTE id[16]) const override { memcpy(id, m_id, 16); }
    const SFileTreeNode* GetTransferTree() const override { return m_tree; }

    BYTE m_id[16];

private:
    SFileTreeNode* m_tree;
};

// Builds a root with docs/a.txt (1234 bytes) and b.bin (99 bytes). The caller gets ownership and
// here hands it on to a TransferItem.
SFileTreeNode* SampleSet() {
    SFileTreeNode* root = SFileTreeNode::Create(TRUE, "", "", NULL, NULL, NULL, 0, 0, 0);
    SFileTreeNode* docs = SFileTreeNode::Create(TRUE, "docs", "", NULL, NULL, NULL, 0, 0, 0);
    root->AddChild(docs);
    docs->AddChild(SFileTreeNode::Create(FALSE, "a.txt", "", NULL, NULL, NULL, 1234, 0, 0));
    root->AddChild(SFileTreeNode::Create(FALSE, "b.bin", "", NULL, NULL, NULL, 99, 0, 0));
    return root;
}

// Copies the four bytes as they lie in memory, so the result has the byte order of the machine,
// low byte first on Windows.
std::string U32(DWORD v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
// The length prefix leaves out the closing zero byte: "EN:files for you" has 16 characters, so the
// prefix says 16 and the whole field takes 4 + 16 + 1 = 21 bytes.
std::string Text(const std::string& s) { return U32((DWORD)s.size()) + s + std::string(1, '\0'); }

class HistoryTransferTest : public ContactsTest {
protected:
    void SetUp() override {
        ContactsTest::SetUp();
        m_list.SetHistoryProps(&m_history);
        StoreContact(24001, "Friends", "ann*|Annie");
        LoadQuietly();
    }
    // Hands the single kind-33 record to the caller, who then owns it. With another count the
    // whole list is freed and nullptr comes back, so callers must check the result. EXPECT is used
    // because the ASSERT macros only work in functions returning void.
    std::unique_ptr<HistoryItem> OnlyItem(DWORD uid) {
        CPtrList items;
        EXPECT_EQ(QR_OK, SDBHistory().GetItemList(uid, 33, items));
        EXPECT_EQ(1, items.GetCount());
        if (items.GetCount() != 1) {
            DeleteHistoryItems(items);
            return nullptr;
        }
        return std::unique_ptr<HistoryItem>(static_cast<HistoryItem*>(items.RemoveHead()));
    }
    SHistoryProps m_history;
};

TEST_F(HistoryTransferTest, BlobIsTagIdAndTextAndTheSetIsKeptAsTypeTwoPackage) {
    const struct {
        BOOL outgoing;
        DWORD answer;
        BOOL markAnswered;
        DWORD state;
    } cases[] = {
        {FALSE, 0, FALSE, IDS_STATE_DECLINED},  // incoming, stored before the answer
        {FALSE, 1, TRUE, IDS_STATE_ACCEPTED},   // then accepted
        {TRUE, 1, FALSE, IDS_STATE_ACCEPTED},
        {TRUE, 0, FALSE, IDS_STATE_DECLINED},
    };
    for (const auto& c : cases) {
        // Clears the record of the previous row, since OnlyItem accepts exactly one.
        SDBHistory().DeleteClass(24001, 33);
        TransferItem item(24001, c.outgoing, c.answer, SampleSet());
        // The direction flag in the file name is the reverse of the item's outgoing flag. Deleting
        // the file first means that the package loaded below can only come from this save.
        CString package = GetFtpFileName(item.m_id, 2, !c.outgoing, 24001);
        DeleteFileA(package);
        ASSERT_TRUE(m_list.SaveToHistory(&item, c.markAnswered)) << c.outgoing;
        std::unique_ptr<HistoryItem> stored = OnlyItem(24001);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->m_dwStateID, c.state) << c.outgoing;
        BYTE* data = NULL;
        DWORD size = 0;
        ASSERT_EQ(QR_OK, SDBHistory().GetItemData(24001, 33, stored->m_dwID, &data, &size));
        // The size is passed along because the blob holds zero bytes, which would end a plain C
        // string early. The buffer belongs to the test and is freed after the copy.
        std::string blob(reinterpret_cast<char*>(data), size);
        free(data);
        EXPECT_EQ(blob, U32(0xFFFFFFFF) + std::string(reinterpret_cast<char*>(item.m_id), 16) +
                            Text("EN:files for you"));

        DWORD fault = 99;
        SFileTreeNode* back = STransferPackage::LoadTree(package, &fault);
        ASSERT_TRUE(back != NULL) << "the set beside the record, fault " << fault;
        // 1234 + 99 = 1333: the root's total includes files in subfolders.
        EXPECT_EQ(back->m_dwTotalSize, 1333u);
        ASSERT_TRUE(back->FindChild("docs") != NULL);
        SFileTreeNode* a = back->FindChild("docs")->FindChild("a.txt");
        ASSERT_TRUE(a != NULL);
        EXPECT_EQ(a->m_dwSize, 1234u);
        // The loaded tree is separate from the one inside the item, so each is freed on its own.
        DeleteTreeNode(back);
        DeleteFileA(package);
    }
}

TEST_F(HistoryTransferTest, ATransferWithoutASetGetsItsRecordAndNoPackage) {
    // (An event of code 33 that is no transfer item is refused: see
    // KindsWithRecordsOfTheirOwnAreNotFilledHere.)
    TransferItem item(24001, TRUE, 1, NULL);
    CString package = GetFtpFileName(item.m_id, 2, FALSE, 24001);
    DeleteFileA(package);
    HistoryItemInfo info;
    // Fills the record without saving it, so the data buffer stays with the test, which frees it
    // below.
    ASSERT_TRUE(FillHistoryItemInfo(&info, &item, "ann"));
    EXPECT_EQ(info.m_wKind, 33);
    EXPECT_EQ(info.m_dwStateID, (DWORD)IDS_STATE_ACCEPTED);
    // 4 bytes of tag, 16 of id and 21 of text make 41.
    EXPECT_EQ(info.m_dwDataSize, 4u + 16u + (DWORD)Text("EN:files for you").size());
    free(const_cast<BYTE*>(info.m_pData));
    // This value means that no such file exists; the delete above rules out one left by an earlier
    // run.
    EXPECT_EQ(GetFileAttributesA(package), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
