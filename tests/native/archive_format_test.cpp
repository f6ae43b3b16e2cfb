// The archive's reply reader: every count, chunk size and length the server
// sends is held to what the body holds and what the request can take.
#include "wire/archive_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stream_codec.h"

using namespace archive;

namespace {

struct Body {
    std::vector<uint8_t> b;
    Body& u16(uint16_t v) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
        return *this;
    }
    Body& u32(uint32_t v) {
        uint8_t p[4];
        tether::store_u32(p, v);
        b.insert(b.end(), p, p + 4);
        return *this;
    }
    Body& text(const std::string& s) {
        u32((uint32_t)s.size());
        b.insert(b.end(), s.begin(), s.end());
        b.push_back(0);
        return *this;
    }
    Body& raw(size_t n, uint8_t v) {
        b.insert(b.end(), n, v);
        return *this;
    }
    Body& cut(size_t n) {
        b.resize(b.size() - n);
        return *this;
    }
};

ReplyResult Read(uint8_t kind, const Body& body, Reply* r, const Transfer& t = Transfer()) {
    return ReadReply(kind, body.b.data(), body.b.size(), t, r);
}

Body Folders(uint32_t n, int records) {
    Body b;
    b.u16(0).u32(7).u32(1234).u32(n);
    for (int i = 0; i < records; ++i) b.u32(100 + i).u32(i).u32(1700000000 + i).text("folder" + std::to_string(i));
    return b;
}

Body Files(uint32_t n, int records) {
    Body b;
    b.u16(0).u32(n);
    for (int i = 0; i < records; ++i)
        b.text("name" + std::to_string(i)).text("5C1D7E2A-93B4-4F0E-A8D6-2B71C90E4F3" + std::to_string(i)).u32(10 * i).u32(i);
    return b;
}

Body Uids(uint32_t n, int records) {
    Body b;
    b.u16(0).u32(n);
    for (int i = 0; i < records; ++i) b.u32(40000 + i);
    return b;
}

TEST(ArchiveReply, ListsHoldWhatTheirCountsSay) {
    Reply r;
    ASSERT_EQ(ReplyResult::ok, Read(KIND_GET_FOLDERS, Folders(3, 3), &r));
    EXPECT_EQ(7u, r.quota);
    EXPECT_EQ(1234u, r.used);
    ASSERT_EQ(3u, r.folders.size());
    EXPECT_EQ(102u, r.folders[2].id);
    EXPECT_EQ(2u, r.folders[2].parent);
    EXPECT_EQ(1700000002u, r.folders[2].time);
    EXPECT_EQ("folder2", r.folders[2].name);

    ASSERT_EQ(ReplyResult::ok, Read(KIND_GET_FILES, Files(2, 2), &r));
    ASSERT_EQ(2u, r.files.size());
    EXPECT_EQ("name1", r.files[1].display);
    EXPECT_EQ("5C1D7E2A-93B4-4F0E-A8D6-2B71C90E4F31", r.files[1].storage);
    EXPECT_EQ(10u, r.files[1].size);
    EXPECT_EQ(1u, r.files[1].time);

    for (uint8_t kind : {KIND_GET_SHARING, KIND_SHARED_WITH_ME}) {
        ASSERT_EQ(ReplyResult::ok, Read(kind, Uids(4, 4), &r));
        EXPECT_EQ((std::vector<uint32_t>{40000, 40001, 40002, 40003}), r.uids);
    }
    // n = 0: nothing at all.
    ASSERT_EQ(ReplyResult::ok, Read(KIND_GET_FOLDERS, Folders(0, 0), &r));
    EXPECT_TRUE(r.folders.empty());
    ASSERT_EQ(ReplyResult::ok, Read(KIND_GET_FILES, Files(0, 0), &r));
    EXPECT_TRUE(r.files.empty());
}

TEST(ArchiveReply, CountsTheBodyCannotHoldAreRefusedBeforeAnyRecord) {
    struct Case {
        const char* what;
        uint8_t kind;
        Body body;
    } const cases[] = {
        {"folders, one record short", KIND_GET_FOLDERS, Folders(3, 2)},
        {"folders, n = -1", KIND_GET_FOLDERS, Folders(0xFFFFFFFF, 2)},
        {"folders, n = 2^31", KIND_GET_FOLDERS, Folders(0x80000000, 1)},
        {"folders, the last name cut", KIND_GET_FOLDERS, Folders(2, 2).cut(3)},
        {"files, one record short", KIND_GET_FILES, Files(5, 4)},
        {"files, n = -1", KIND_GET_FILES, Files(0xFFFFFFFF, 1)},
        {"files, the last time cut", KIND_GET_FILES, Files(1, 1).cut(1)},
        {"sharing, one uid short", KIND_GET_SHARING, Uids(3, 2)},
        {"shared with me, n = -1", KIND_SHARED_WITH_ME, Uids(0xFFFFFFFF, 3)},
        {"shared with me, 1000 announced, 999 there", KIND_SHARED_WITH_ME, Uids(1000, 999)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reply r;
        EXPECT_EQ(ReplyResult::bad, Read(c.kind, c.body, &r));
        EXPECT_TRUE(r.folders.empty() && r.files.empty() && r.uids.empty());
    }
}

TEST(ArchiveReply, NamesPastTheirBoundsAreRefused) {
    Reply r;
    Body longName;
    longName.u16(0).u32(0).u32(0).u32(1).u32(1).u32(0).u32(0).text(std::string(kMaxName + 1, 'n'));
    EXPECT_EQ(ReplyResult::bad, Read(KIND_GET_FOLDERS, longName, &r));
    Body atBound;
    atBound.u16(0).u32(0).u32(0).u32(1).u32(1).u32(0).u32(0).text(std::string(kMaxName, 'n'));
    EXPECT_EQ(ReplyResult::ok, Read(KIND_GET_FOLDERS, atBound, &r));
    Body longStorage;
    longStorage.u16(0).u32(1).text("a").text(std::string(kMaxStorageName + 1, 's')).u32(0).u32(0);
    EXPECT_EQ(ReplyResult::bad, Read(KIND_GET_FILES, longStorage, &r));
    // A text without its NUL.
    Body noNul;
    noNul.u16(0).u32(1).text("a").text("b").u32(0).u32(0);
    noNul.b[2 + 4 + 4 + 1] = 'x';
    EXPECT_EQ(ReplyResult::bad, Read(KIND_GET_FILES, noNul, &r));
}

TEST(ArchiveReply, ChunkSizeOfABeginMustFitOnePacket) {
    struct Case {
        uint32_t chunk;
        ReplyResult want;
    } const cases[] = {{0, ReplyResult::bad}, {1, ReplyResult::ok}, {kMaxChunk, ReplyResult::ok},
                       {kMaxChunk + 1, ReplyResult::bad}, {0xFFFFFFFF, ReplyResult::bad}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chunk);
        Transfer t;
        t.size = 1000;
        Reply r;
        Body up;
        up.u16(0).u32(9).u32(c.chunk).u32(0);
        EXPECT_EQ(c.want, Read(KIND_BEGIN_UPLOAD, up, &r, t));
        Body down;
        down.u16(0).u32(9).u32(c.chunk).u32(5000);
        EXPECT_EQ(c.want, Read(KIND_BEGIN_DOWNLOAD, down, &r, t));
        if (c.want == ReplyResult::ok) {
            EXPECT_EQ(9u, r.handle);
            EXPECT_EQ(c.chunk, r.chunkSize);
            EXPECT_EQ(5000u, r.size);
        }
    }
    // A kind-9 packet of the largest chunk is exactly one packet.
    EXPECT_EQ(kMaxPacket, kPacketOverhead + kUploadChunkHead + kMaxChunk);
}

TEST(ArchiveReply, ResumeOffsetAboveTheSizeFails) {
    struct Case {
        uint32_t size, offset;
        ReplyResult want;
    } const cases[] = {{1000, 0, ReplyResult::ok}, {1000, 999, ReplyResult::ok}, {1000, 1000, ReplyResult::ok},
                       {1000, 1001, ReplyResult::bad}, {0, 1, ReplyResult::bad}, {0, 0, ReplyResult::ok}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        Transfer t;
        t.size = c.size;
        Body b;
        b.u16(0).u32(1).u32(4096).u32(c.offset);
        Reply r;
        EXPECT_EQ(c.want, Read(KIND_BEGIN_UPLOAD, b, &r, t));
        if (c.want == ReplyResult::ok) EXPECT_EQ(c.offset, r.offset);
    }
}

TEST(ArchiveReply, DownloadChunkLengthIsHeldToChunkAndRest) {
    struct Case {
        const char* what;
        uint32_t size, chunk, offset, length;
        size_t present;   // bytes after the length
        ReplyResult want;
    } const cases[] = {
        {"a full chunk", 10000, 4096, 0, 4096, 4096, ReplyResult::ok},
        {"the last, short one", 10000, 4096, 8192, 1808, 1808, ReplyResult::ok},
        {"above the chunk size", 10000, 4096, 0, 4097, 4097, ReplyResult::bad},
        {"above what is left", 10000, 4096, 8192, 1809, 1809, ReplyResult::bad},
        {"0 before the end", 10000, 4096, 4096, 0, 0, ReplyResult::bad},
        {"0 at the end", 10000, 4096, 10000, 0, 0, ReplyResult::ok},
        {"more announced than came", 10000, 4096, 0, 4096, 4000, ReplyResult::bad},
        {"offset past the size", 100, 4096, 200, 1, 1, ReplyResult::bad},
        {"length -1", 0xFFFFFFFF, 4096, 0, 0xFFFFFFFF, 16, ReplyResult::bad},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Transfer t;
        t.size = c.size;
        t.chunkSize = c.chunk;
        t.offset = c.offset;
        Body b;
        b.u16(0).u32(c.length).raw(c.present, 0xA5);
        Reply r;
        EXPECT_EQ(c.want, Read(KIND_DOWNLOAD_CHUNK, b, &r, t));
        if (c.want == ReplyResult::ok) {
            EXPECT_EQ(c.length, r.length);
            EXPECT_EQ(b.b.data() + 6, r.data);
        }
    }
}

TEST(ArchiveReply, NonZeroStatusReadsNothingElse) {
    for (uint16_t status : {STATUS_DENIED, STATUS_FILE_DELETED, STATUS_COLD, uint16_t(1), uint16_t(0xFFFF)}) {
        SCOPED_TRACE(status);
        Body b;
        b.u16(status);
        Reply r;
        for (uint8_t kind = 1; kind <= 16; ++kind) {
            EXPECT_EQ(ReplyResult::refused, Read(kind, b, &r));
            EXPECT_EQ(status, r.status);
        }
    }
}

TEST(ArchiveReply, CutBodiesFailEveryKind) {
    Body fields[17];
    fields[KIND_GET_FOLDERS] = Folders(1, 1);
    fields[KIND_NEW_FOLDER].u16(0).u32(5).u32(6);
    fields[KIND_DELETE_FOLDER].u16(0).u32(5);
    fields[KIND_GET_FILES] = Files(1, 1);
    fields[KIND_BEGIN_UPLOAD].u16(0).u32(1).u32(100).u32(0);
    fields[KIND_BEGIN_DOWNLOAD].u16(0).u32(1).u32(100).u32(0);
    fields[KIND_DOWNLOAD_CHUNK].u16(0).u32(3).raw(3, 1);
    fields[KIND_COMMIT_UPLOAD].u16(0).u32(77);
    fields[KIND_GET_SHARING] = Uids(2, 2);
    fields[KIND_SHARED_WITH_ME] = Uids(2, 2);
    Transfer t;
    t.size = 100;
    t.chunkSize = 100;
    for (uint8_t kind : {KIND_GET_FOLDERS, KIND_NEW_FOLDER, KIND_DELETE_FOLDER, KIND_GET_FILES, KIND_BEGIN_UPLOAD,
                         KIND_BEGIN_DOWNLOAD, KIND_DOWNLOAD_CHUNK, KIND_COMMIT_UPLOAD, KIND_GET_SHARING,
                         KIND_SHARED_WITH_ME}) {
        SCOPED_TRACE(int(kind));
        Reply r;
        ASSERT_EQ(ReplyResult::ok, Read(kind, fields[kind], &r, t));
        for (size_t keep = 0; keep < fields[kind].b.size(); ++keep) {
            Body cut;
            cut.b.assign(fields[kind].b.begin(), fields[kind].b.begin() + keep);
            EXPECT_EQ(ReplyResult::bad, Read(kind, cut, &r, t)) << keep << " bytes";
        }
    }
    Reply r;
    EXPECT_EQ(ReplyResult::bad, ReadReply(KIND_RENAME_FOLDER, nullptr, 0, t, &r));
}

TEST(ArchiveNotice, NameEndsAtByte40) {
    uint8_t notice[kNoticeSize];
    memset(notice, 'A', sizeof notice);
    EXPECT_EQ(std::string(40, 'A'), NoticeName(notice));
    memcpy(notice, "B2\0xyz", 6);
    EXPECT_EQ("B2", NoticeName(notice));
}

}  // namespace
