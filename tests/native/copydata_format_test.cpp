// Requests of the WM_COPYDATA queries classified before anything is read,
// and replies counted against their sizes, natively under the sanitizers.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "wire/copydata_format.h"

using namespace copydata;

namespace {

// Checks how an incoming request is sorted into an action from its tag, size and block, and how
// replies are sized, counted and filled with names. The cases are tables of inputs with their
// expected results, and the actions are compared by name so that a failure prints words. Sizes and
// counts are tested together because a reply's count is believed only if the block is large enough
// for it.
const char* Name(Action a) {
    switch (a) {
    case Action::ignore: return "ignore";
    case Action::nothing: return "nothing";
    case Action::get_methods: return "get";
    case Action::set_methods: return "set";
    case Action::channels: return "channels";
    case Action::contacts: return "contacts";
    }
    // The switch has no default, so a compiler can warn about an action without a name. Only a
    // value outside the enum gets here.
    return "?";
}

// Two results look alike but differ: a right tag with an unknown kind gives nothing, while a wrong
// tag, or a block that does not fit its kind, gives ignore.
TEST(CopyDataRequests, EachRequestIsClassifiedFromItsTagKindAndSizes) {
    // Exactly as large as each case says: the sanitizer sees any read past it.
    std::vector<uint8_t> four(4), two(2), eight(8);
    // Bits 4 and up are all set and must be dropped, so the expected value is 9.
    const uint32_t mask = 0xFFFFFFF9;
    memcpy(four.data(), &mask, 4);
    struct Case {
        const char* what;
        uint32_t tag, size;
        const void* data;
        Action action;
        uint32_t value;
    } cases[] = {
        {"get", Tag(1), 0, NULL, Action::get_methods, 0},
        {"get with a block it does not read", Tag(1), 2, two.data(), Action::get_methods, 0},
        {"set", Tag(2), 4, four.data(), Action::set_methods, 9},
        {"set, 2 bytes", Tag(2), 2, two.data(), Action::ignore, 0},
        {"set, 8 bytes", Tag(2), 8, eight.data(), Action::ignore, 0},
        {"set, no bytes", Tag(2), 0, NULL, Action::ignore, 0},
        {"set, a length and no block", Tag(2), 4, NULL, Action::ignore, 0},
        {"channels", Tag(3), 0, NULL, Action::channels, 0},
        {"contacts", Tag(4), 0, NULL, Action::contacts, 0},
        {"contacts, a length and no block", Tag(4), 100, NULL, Action::ignore, 0},
        {"kind 0", Tag(0), 0, NULL, Action::nothing, 0},
        {"kind 5", Tag(5), 0, NULL, Action::nothing, 0},
        {"kind 15", Tag(15), 0, NULL, Action::nothing, 0},
        {"a tag one bit off", (COPYDATA_MAGIC ^ 0x10) | 1, 0, NULL, Action::ignore, 0},
        {"no tag", 2, 4, four.data(), Action::ignore, 0},
        {"all bits", 0xFFFFFFFF, 0, NULL, Action::ignore, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts at 0, so a request without a value passes whether Classify writes 0 or leaves it
        // alone.
        uint32_t value = 0;
        Action got = Classify(c.tag, c.size, c.data, &value);
        EXPECT_STREQ(Name(c.action), Name(got));
        EXPECT_EQ(c.value, value);
    }
}

// A reply is a 4-byte count and then its entries, 44 bytes for a contact and 62 for a channel.
// Asking for 500 channels gives 4 + 128 * 62 = 7940 bytes.
TEST(CopyDataReplies, SizesFollowTheCountAndStopAt128) {
    EXPECT_EQ(4u, ReplySize(COPYDATA_GET_METHODS, 0));
    EXPECT_EQ(4u, ReplySize(COPYDATA_CONTACTS, 0));
    EXPECT_EQ(4u + 3 * 44u, ReplySize(COPYDATA_CONTACTS, 3));
    EXPECT_EQ(4u + 128 * 62u, ReplySize(COPYDATA_CHANNELS, 500));
    EXPECT_EQ(0u, ReplySize(COPYDATA_SET_METHODS, 1));
    // Room for two channels, 4 + 2 * 62 = 128 bytes. One byte less must be refused below, and so
    // must 3 bytes, which can't even hold the count.
    std::vector<uint8_t> block(ReplySize(COPYDATA_CHANNELS, 2));
    uint32_t n = 2, got = 0;
    memcpy(block.data(), &n, 4);
    EXPECT_TRUE(ReplyCount(COPYDATA_CHANNELS, (uint32_t)block.size(), block.data(), &got));
    EXPECT_EQ(2u, got);
    EXPECT_FALSE(ReplyCount(COPYDATA_CHANNELS, (uint32_t)block.size() - 1, block.data(), &got));
    EXPECT_FALSE(ReplyCount(COPYDATA_CHANNELS, 3, block.data(), &got));
    n = 0xFFFFFFFF;  // a count whose size would wrap
    memcpy(block.data(), &n, 4);
    EXPECT_FALSE(ReplyCount(COPYDATA_CHANNELS, (uint32_t)block.size(), block.data(), &got));
}

TEST(CopyDataReplies, NamesAreCutTo14CharactersAndEnded) {
    struct Case {
        const char* name;
        std::string kept;
    } cases[] = {{"Abcdefghijklmnopqrst", "Abcdefghijklmn"}, {"Abcdefghijklmn", "Abcdefghijklmn"},
                 {"Ivan", "Ivan"}, {"", ""}, {NULL, ""}};
    for (const Case& c : cases) {
        // Traced by the kept text, because the name itself may be NULL.
        SCOPED_TRACE(c.kept);
        char out[kNameField];
        // Filled with a letter first, so that any byte CutName leaves unwritten shows up.
        memset(out, 'x', sizeof out);
        CutName(c.name, out);
        EXPECT_EQ(c.kept, std::string(out));
        // The rest of the field must be zero, not just the byte after the name: for "Ivan" that is
        // index 4 to the end.
        for (size_t i = c.kept.size(); i < sizeof out; ++i) EXPECT_EQ(0, out[i]);
    }
}

}  // namespace
