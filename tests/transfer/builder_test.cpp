// Code 33 in the incoming factory: built on a peer connection with the
// sender's keys and the policy, never for a push; the item's text, event
// bits and history fields are the transfer's.
#include "transfer_fixture.h"

#include "contacts/event_policy.h"
#include "manager/incoming_factory.h"
#include "transfer/transfer_builder.h"

namespace {

struct Init {
    Init() { StartLayers(); }
} g_init;

class AllowAll : public ISenderFilter {
public:
    BOOL IsBlocked(DWORD) override { return FALSE; }
    DWORD GetPolicy(DWORD, WORD) override { return EVENT_POPUP; }
};

TEST(TransferBuilder, CodeThirtyThreeBuildsTheReceivingTransfer) {
    SIncomingFactory factory;
    AllowAll filter;
    factory.SetFilter(&filter);
    factory.SetOwnUid(63000);
    MessageLog manager;
    factory.SetOwner(manager.Wnd());
    STransaction* none = NULL;
    std::unique_ptr<STcpChannel> unused(new STcpChannel(tag()));
    EXPECT_FALSE(factory.Create(&none, REQ_FILE_TRANSFER, unused.get(), NULL, NULL, 63001));
    EXPECT_TRUE(none == NULL);
    ASSERT_TRUE(RegisterFileTransferBuilder(factory));

    CutLink link(63001, 63000);
    ASSERT_TRUE(link.ok);
    STransaction* t = NULL;
    ASSERT_TRUE(factory.Create(&t, REQ_FILE_TRANSFER, link.b, link.bSend, link.bRecv, 63001));
    SFileTransfer* f = dynamic_cast<SFileTransfer*>(t);
    ASSERT_TRUE(f != NULL);
    link.b = NULL;
    link.bSend = link.bRecv = NULL;
    EXPECT_FALSE(f->m_bOutgoing);
    EXPECT_EQ(63001u, f->m_Uid);
    EXPECT_EQ(manager.Wnd(), f->m_hOwner);
    EXPECT_EQ((DWORD)EVENT_POPUP, f->GetEventFlags());
    for (DWORD e : f->m_MethodEnable) EXPECT_EQ(1u, e);
    IIncomingItem* item = dynamic_cast<IIncomingItem*>(t);
    ASSERT_TRUE(item != NULL);
    EXPECT_EQ(&f->m_strText, item->GetItemText());
    EXPECT_TRUE(dynamic_cast<SFileTransferHistoryItem*>(t) != NULL);
    delete t;

    // A push of code 33 is nothing: the server never carries a transfer.
    STransaction* push = NULL;
    BYTE body[4] = {};
    factory.Create(&push, REQ_FILE_TRANSFER, NULL, NULL, NULL, 63001, body, sizeof body);
    EXPECT_TRUE(push == NULL);
}

}  // namespace
