// Stored blob layouts: what is written reads back, and damaged bytes are
// refused without reading past them.
#include <gtest/gtest.h>

#include "blob_codec.h"

using namespace quarry_blob;

namespace {

ItemBlob Sample(uint16_t kind) {
    ItemBlob b;
    b.kind = kind;
    b.tag = kTransferHistoryTag;
    for (int i = 0; i < 16; ++i) b.transferId[i] = uint8_t(i + 1);
    b.voiceFile = "VoiceMsg_2.wav";
    b.voiceSize = 12345;
    b.card.amount = 99;
    b.card.expiry = 0x0102;
    b.card.number = "4000";
    b.card.postalCode = "123";
    b.card.cardType = "VISA";
    b.card.name = "N";
    b.card.reserved = 7;
    b.text = "EN:text 100% 'q'";
    return b;
}

}  // namespace

TEST(QuarryBlob, EveryKindRoundTrips) {
    for (uint16_t kind : {12, 31, 33, 39, 43, 48, 62}) {
        ItemBlob in = Sample(kind), out;
        std::vector<uint8_t> bytes = EncodeItem(in);
        ASSERT_TRUE(DecodeItem(kind, bytes.data(), bytes.size(), out)) << kind;
        EXPECT_EQ(in.text, out.text);
        if (kind == kKindFile) {
            EXPECT_EQ(0, memcmp(in.transferId, out.transferId, 16));
        }
        if (kind == kKindVoiceMessage) {
            EXPECT_EQ(in.voiceFile, out.voiceFile);
            EXPECT_EQ(in.voiceSize, out.voiceSize);
        }
        if (kind == kKindDeal) {
            EXPECT_EQ(in.card.amount, out.card.amount);
            EXPECT_EQ(in.card.expiry, out.card.expiry);
            EXPECT_EQ(in.card.number, out.card.number);
            EXPECT_EQ(in.card.name, out.card.name);
            EXPECT_EQ(in.card.reserved, out.card.reserved);
        }
    }
}

TEST(QuarryBlob, TruncatedAndLyingBlobsAreRefused) {
    for (uint16_t kind : {12, 33, 43, 48}) {
        std::vector<uint8_t> bytes = EncodeItem(Sample(kind));
        ItemBlob out;
        for (size_t cut = 0; cut < bytes.size(); ++cut)
            EXPECT_FALSE(DecodeItem(kind, bytes.data(), cut, out)) << kind << " cut at " << cut;
    }
    // A text length beyond what is there, or beyond the bound.
    Writer w;
    w.U32(0xFFFFFFF0u);
    ItemBlob out;
    EXPECT_FALSE(DecodeItem(12, w.Bytes().data(), w.Bytes().size(), out));
    Writer big;
    big.U32(kMaxText + 1);
    big.Raw(std::string(64, 'x').data(), 64);
    EXPECT_FALSE(DecodeItem(12, big.Bytes().data(), big.Bytes().size(), out));
    // A text whose terminator is missing, or that holds a NUL inside.
    std::vector<uint8_t> bytes = EncodeItem(Sample(12));
    bytes.back() = 'x';
    EXPECT_FALSE(DecodeItem(12, bytes.data(), bytes.size(), out));
    bytes = EncodeItem(Sample(12));
    bytes[6] = 0;
    EXPECT_FALSE(DecodeItem(12, bytes.data(), bytes.size(), out));
    // A transfer blob must carry one of the two tags.
    bytes = EncodeItem(Sample(33));
    bytes[0] = 5;
    EXPECT_FALSE(DecodeItem(33, bytes.data(), bytes.size(), out));
    EXPECT_FALSE(DecodeItem(12, nullptr, 10, out));
}
