// The request object over memory files: the body of every kind, the reader
// against hostile replies (the request fails with its status, nothing is
// written past a bound), the local file's handling in the chunk loops, the
// transaction's restart rule and the notice push through the manager.
#include "archive_tools.h"

#include <afxfile.h>
#include <net_exception.h>
#include <net_stream.h>

#include "manager/transaction_manager.h"
#include "message_pump.h"

namespace {

// Lets the request write itself into a growing memory file, then copies the bytes out, because the
// file's buffer goes when the file does at the end of this function.
std::vector<BYTE> Serialized(SArchiveRequest& r) {
    CMemFile file(256);
    SStream s(&file, 2);
    r.Serialize(s);
    const BYTE* p = file.GetBuffer();
    return std::vector<BYTE>(p, p + (size_t)file.GetLength());
}

// Builds an expected body or a made-up reply byte by byte. Numbers go low byte first, so
// u32(40007), which is 0x9C47, appends 47 9C 00 00. Each call returns the object itself, so that a
// whole message can be one chain.
struct Bytes {
    std::vector<BYTE> b;
    Bytes& u8(BYTE v) {
        b.push_back(v);
        return *this;
    }
    Bytes& u16(WORD v) { return u8(BYTE(v)).u8(BYTE(v >> 8)); }
    Bytes& u32(DWORD v) { return u16(WORD(v)).u16(WORD(v >> 16)); }
    // The length in front counts the characters but not the 0 that follows them: "Docs" becomes 4,
    // 0, 0, 0, the four letters and a 0, 9 bytes in all.
    Bytes& text(const std::string& s) {
        u32((DWORD)s.size());
        b.insert(b.end(), s.begin(), s.end());
        return u8(0);
    }
    Bytes& raw(size_t n, BYTE v) {
        b.insert(b.end(), n, v);
        return *this;
    }
};

// The reply through the transaction's reader, as the session hands it.
DWORD Reply(SArchiveTransaction& t, const std::vector<BYTE>& body) {
    // An empty vector may give a null data pointer, so a body of no bytes is attached at the
    // address of this one byte with length 0.
    BYTE empty = 0;
    CMemFile file(body.empty() ? &empty : const_cast<BYTE*>(body.data()), (UINT)body.size(), 0);
    // Set back before each reply, because some tests push several replies through one transaction
    // and an old failure would otherwise be read as the new result.
    t.SetStatus(TX_OK);
    // The reader is expected to return TRUE for a malformed reply too; the failure shows in the
    // transaction's status, which is what callers compare.
    EXPECT_TRUE(SArchiveTransaction::Reader(&file, &t));
    return t.GetStatus();
}

TEST(ArchiveRequest, EachKindWritesItsFields) {
    // The array is handed to SetSharing and not deleted here, so it may go into one case only.
    CDWordArray* uids = new CDWordArray;
    uids->Add(40001);
    uids->Add(40002);
    // One request and the exact bytes it must write, named by its kind. Arguments that are local
    // do not show up in the bytes: the 99 of RenameFolder and the owner given to SetSharing are
    // absent. Kind 12 writes the new name before the storage name, the reverse of RenameFile's
    // arguments. Kind 7 is filled by hand, since BeginDownload would also open a local file.
    struct Case {
        const char* what;
        std::function<void(SArchiveRequest&)> set;
        Bytes want;
    } cases[] = {
        {"1", [](SArchiveRequest& r) { r.GetFolders(40007); }, Bytes().u8(1).u32(40007)},
        {"2", [](SArchiveRequest& r) { r.NewFolder(12, "Docs"); }, Bytes().u8(2).u32(12).text("Docs")},
        {"3", [](SArchiveRequest& r) { r.DeleteFolder(13); }, Bytes().u8(3).u32(13)},
        {"4", [](SArchiveRequest& r) { r.RenameFolder(14, "New", 99); }, Bytes().u8(4).u32(14).text("New")},
        {"5", [](SArchiveRequest& r) { r.GetFiles(40008, 15); }, Bytes().u8(5).u32(40008).u32(15)},
        {"7", [](SArchiveRequest& r) { r.m_Owner = 40009; r.m_strStorageName = "S"; r.m_Kind = 7; },
         Bytes().u8(7).u32(40009).text("S")},
        {"8", [](SArchiveRequest& r) { r.m_Handle = 16; r.EndTransfer(); }, Bytes().u8(8).u32(16)},
        {"10", [](SArchiveRequest& r) { r.m_Handle = 17; r.m_Offset = 18; r.m_Kind = 10; },
         Bytes().u8(10).u32(17).u32(18)},
        {"11", [](SArchiveRequest& r) { r.m_Folder = 19; r.m_Size = 20; r.m_strName = "n"; r.m_strStorageName = "s"; r.CommitUpload(); },
         Bytes().u8(11).u32(19).u32(20).text("n").text("s")},
        {"12", [](SArchiveRequest& r) { r.RenameFile("s", "n"); }, Bytes().u8(12).text("n").text("s")},
        {"13", [](SArchiveRequest& r) { r.DeleteFile("s"); }, Bytes().u8(13).text("s")},
        {"14", [uids](SArchiveRequest& r) { r.SetSharing(uids, 40001); }, Bytes().u8(14).u32(2).u32(40001).u32(40002)},
        {"14, empty", [](SArchiveRequest& r) { r.SetSharing(NULL, 40001); }, Bytes().u8(14).u32(0)},
        {"15", [](SArchiveRequest& r) { r.GetSharing(40010); }, Bytes().u8(15).u32(40010)},
        {"16", [](SArchiveRequest& r) { r.GetSharedWithMe(40011); }, Bytes().u8(16).u32(40011)},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new request for each case, so that no field set by an earlier one can hide a field
        // that a call forgot to set.
        SArchiveRequest r;
        c.set(r);
        EXPECT_EQ(c.want.b, Serialized(r));
    }
}

// Begin calls open the local file before anything is sent, so a bad path shows as FALSE at once.
// BeginUpload also takes the name and size from the file and makes the 36-character storage name.
TEST(ArchiveRequest, UploadAndDownloadOpenTheirLocalFiles) {
    LocalFolder local;
    std::string path = local.Write("report.txt", 1234, 1);
    SArchiveRequest up;
    ASSERT_TRUE(up.BeginUpload(5, path.c_str()));
    EXPECT_EQ(6, up.m_Kind);
    EXPECT_STREQ("report.txt", up.m_strName);
    EXPECT_EQ(1234u, up.m_Size);
    EXPECT_EQ(36, up.m_strStorageName.GetLength());
    std::string storage = (LPCSTR)up.m_strStorageName;
    // Only the size and the storage name go out at the begin. The folder 5 and the name
    // "report.txt" are not in this body; they travel with the commit, kind 11.
    EXPECT_EQ((Bytes().u8(6).u32(1234).text(storage).b), Serialized(up));
    // A new name each time.
    SArchiveRequest again;
    ASSERT_TRUE(again.BeginUpload(5, path.c_str()));
    EXPECT_STRNE(storage.c_str(), again.m_strStorageName);

    SArchiveRequest missing;
    EXPECT_FALSE(missing.BeginUpload(5, local.Path("none.txt").c_str()));
    SArchiveRequest down;
    EXPECT_TRUE(down.BeginDownload(40001, "S", local.Path("down.bin").c_str()));
    EXPECT_TRUE(down.m_pLocalFile != NULL);
    SArchiveRequest nowhere;
    // The file would be created, but its parent folder does not exist, so opening it fails.
    EXPECT_FALSE(nowhere.BeginDownload(40001, "S", local.Path("no\\such\\folder.bin").c_str()));
}

TEST(ArchiveRequest, ChunksNeverPassTheAnnouncedSizeAndAResumeSeeks) {
    LocalFolder local;
    std::string path = local.Write("grow.bin", 10000, 2);
    // The request comes from new and is not deleted by the test once the transaction has it. The
    // transaction gets no window because it is never started: replies go straight to its reader.
    SArchiveRequest* r = new SArchiveRequest;
    SArchiveTransaction t(NULL, r);
    ASSERT_TRUE(r->BeginUpload(0, path.c_str()));
    // The server resumes at 5000 with chunks of 4096.
    ASSERT_EQ(0u, Reply(t, Bytes().u16(0).u32(3).u32(4096).u32(5000).b));
    // After the status, the reply to a begin upload holds the handle, the chunk size and the
    // offset to go on from, here 3, 4096 and 5000.
    EXPECT_EQ(3u, r->m_Handle);
    // The file is longer than was announced (it grew after its length was
    // taken): only the announced bytes go.
    r->m_Size = 9000;
    // The file was written with 10000 bytes of pattern 2, so this relies on the pattern's first
    // 9000 bytes being the same whatever length is asked for.
    std::vector<BYTE> want = LocalFolder::Pattern(9000, 2), sent;
    // From 5000 to 9000 there are 4000 bytes, less than a chunk of 4096, so one chunk of 4000 goes
    // and the second step says commit. The limit of 10 only keeps a step that never ends from
    // hanging the test.
    for (int i = 0; i < 10; ++i) {
        BYTE kind = r->PrepareUploadStep();
        if (kind == archive::KIND_COMMIT_UPLOAD) break;
        ASSERT_EQ(archive::KIND_UPLOAD_CHUNK, kind);
        // Taken before the body is written, because writing the chunk is what moves m_Offset
        // forward, as the check at the end of the loop shows.
        DWORD at = r->m_Offset;
        std::vector<BYTE> body = Serialized(*r);
        // The chunk's header is 13 bytes, with the offset low byte first in bytes 5 to 8: 5000 is
        // 0x1388 and gives 88 13 00 00. The cast on the top byte keeps its shift by 24 out of the
        // sign bit of an int.
        ASSERT_EQ(13u + r->m_ChunkLength, body.size());
        EXPECT_EQ(at, body[5] | body[6] << 8 | body[7] << 16 | (DWORD)body[8] << 24);
        sent.insert(sent.end(), body.begin() + 13, body.end());
        EXPECT_EQ(at + r->m_ChunkLength, r->m_Offset);
    }
    EXPECT_EQ(9000u, r->m_Offset);
    // From byte 5000 of the file, not from its start.
    EXPECT_TRUE(sent == std::vector<BYTE>(want.begin() + 5000, want.end()));
    // At the end there is no chunk of 0 bytes: 3.
    EXPECT_EQ(3, r->NextUploadChunk());
}

TEST(ArchiveRequest, AnEmptyFileCommitsRightAfterItsBegin) {
    LocalFolder local;
    SArchiveRequest* r = new SArchiveRequest;
    SArchiveTransaction t(NULL, r);
    ASSERT_TRUE(r->BeginUpload(0, local.Write("empty.bin", 0, 0).c_str()));
    EXPECT_EQ(0u, r->m_Size);
    ASSERT_EQ(0u, Reply(t, Bytes().u16(0).u32(3).u32(4096).u32(0).b));
    // The offset 0 from the reply already equals the size 0, so no chunk step comes between begin
    // and commit.
    EXPECT_EQ(archive::KIND_COMMIT_UPLOAD, r->PrepareUploadStep());
}

TEST(ArchiveRequest, HostileRepliesFailTheRequestAndWriteNothing) {
    // A reply, the kind of request it answers and the status that must result. Counts of
    // 0x80000000 and above are negative as a signed int and must not pass a test of the upper
    // bound alone. A status sent by the server, such as 59 or 61, comes through unchanged; a
    // broken body becomes TX_UNREACHABLE.
    struct Case {
        const char* what;
        BYTE kind;
        Bytes body;
        DWORD status;
    } const cases[] = {
        {"folders, n too big", 1, Bytes().u16(0).u32(1).u32(0).u32(1000).u32(1).u32(0).u32(0).text("a"), TX_UNREACHABLE},
        {"folders, n negative", 1, Bytes().u16(0).u32(1).u32(0).u32(0xFFFFFFFF), TX_UNREACHABLE},
        {"folders, cut", 1, Bytes().u16(0).u32(1).u32(0), TX_UNREACHABLE},
        {"files, n negative", 5, Bytes().u16(0).u32(0x80000000).text("a").text("b").u32(1).u32(2), TX_UNREACHABLE},
        {"files, cut record", 5, Bytes().u16(0).u32(1).text("a").text("b").u32(1), TX_UNREACHABLE},
        {"sharing, n too big", 15, Bytes().u16(0).u32(3).u32(1).u32(2), TX_UNREACHABLE},
        {"shared with me, n negative", 16, Bytes().u16(0).u32(0xFFFFFFFE), TX_UNREACHABLE},
        {"begin download, chunk 0", 7, Bytes().u16(0).u32(1).u32(0).u32(100), TX_UNREACHABLE},
        {"begin download, chunk past a packet", 7, Bytes().u16(0).u32(1).u32(65461).u32(100), TX_UNREACHABLE},
        {"chunk above the chunk size", 10, Bytes().u16(0).u32(101).raw(101, 7), TX_UNREACHABLE},
        {"chunk above what is left", 10, Bytes().u16(0).u32(60).raw(60, 7), TX_UNREACHABLE},
        {"chunk of 0 before the end", 10, Bytes().u16(0).u32(0), TX_UNREACHABLE},
        {"chunk longer than its body", 10, Bytes().u16(0).u32(50).raw(20, 7), TX_UNREACHABLE},
        {"no status", 3, Bytes(), TX_UNREACHABLE},
        {"half a status", 3, Bytes().u8(0), TX_UNREACHABLE},
        {"denied", 10, Bytes().u16(59), 59},
        {"cold", 7, Bytes().u16(61), 61},
    };
    LocalFolder local;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SArchiveRequest* r = new SArchiveRequest;
        SArchiveTransaction t(NULL, r);
        std::string path = local.Path("down.bin");
        // Each case begins as a download, also those of other kinds, so that there is an open
        // local file to show whether a bad reply wrote anything.
        ASSERT_TRUE(r->BeginDownload(40001, "S", path.c_str()));
        // A download of 150 bytes in chunks of 100, 100 of them already here.
        r->m_ChunkSize = 100;
        // With 100 of 150 bytes here, 50 are left. A chunk of 60 is then within the chunk size of
        // 100 but more than what is left, so only the second bound can refuse it.
        r->m_Size = 150;
        r->m_Offset = 100;
        if (c.kind == 10) {
            ASSERT_TRUE(r->NextDownloadChunk());
            // At offset 0 there are 150 bytes left, so a chunk of 101 fits what is left and only
            // the chunk size of 100 can refuse it.
            if (std::string(c.what) == "chunk above the chunk size") r->m_Offset = 0;
        } else {
            // The reader goes by the request's kind, so changing it is enough to have the body
            // read as the answer to another request.
            r->m_Kind = c.kind;
        }
        DWORD offset = r->m_Offset;
        EXPECT_EQ(c.status, Reply(t, c.body.b));
        EXPECT_EQ(offset, r->m_Offset);
        // A list that breaks off part way must not stay on the request, not even with the records
        // that were read before the break.
        EXPECT_EQ(NULL, r->m_pFolders);
        EXPECT_EQ(NULL, r->m_pFiles);
        EXPECT_EQ(NULL, r->m_pUids);
        // Flushed first, so that bytes still held in a buffer would count in the length checked
        // next.
        r->m_pLocalFile->Flush();
        EXPECT_EQ(0u, (DWORD)r->m_pLocalFile->GetLength());
    }
}

TEST(ArchiveRequest, RepliesFillTheRequest) {
    LocalFolder local;
    SArchiveRequest* r = new SArchiveRequest;
    SArchiveTransaction t(NULL, r);
    r->NewFolder(7, "Docs");
    ASSERT_EQ(0u, Reply(t, Bytes().u16(0).u32(33).u32(1700000000).b));
    ASSERT_TRUE(r->m_pFolders && r->m_pFolders->GetSize() == 1);
    // The reply to a new folder brings only the id 33 and the creation time; the parent 7 and the
    // name are filled in from the request that asked.
    EXPECT_EQ(33u, r->m_pFolders->GetAt(0).m_Id);
    EXPECT_EQ(7u, r->m_pFolders->GetAt(0).m_Parent);
    EXPECT_STREQ("Docs", r->m_pFolders->GetAt(0).m_strName);
    EXPECT_EQ(1700000000, (long)r->m_pFolders->GetAt(0).m_Created.GetTime());
    // The same object asks for files next; an empty list leaves no array.
    r->GetFiles(40001, 33);
    ASSERT_EQ(0u, Reply(t, Bytes().u16(0).u32(0).b));
    EXPECT_EQ(NULL, r->m_pFiles);
    ASSERT_EQ(0u, Reply(t, Bytes().u16(0).u32(1).text("a.txt").text("S1").u32(99).u32(5).b));
    ASSERT_TRUE(r->m_pFiles && r->m_pFiles->GetSize() == 1);
    EXPECT_STREQ("S1", r->m_pFiles->GetAt(0).m_strStorageName);
    EXPECT_EQ(99u, r->m_pFiles->GetAt(0).m_Size);

    // A download's chunks land in the local file.
    std::string path = local.Path("d.bin");
    ASSERT_TRUE(r->BeginDownload(40001, "S1", path.c_str()));
    // The reply to a begin download has the same shape as that to a begin upload, but its last
    // number is the file's size and not an offset: handle 8, chunks of 4, 6 bytes in all.
    ASSERT_EQ(0u, Reply(t, Bytes().u16(0).u32(8).u32(4).u32(6).b));
    EXPECT_EQ(6u, r->m_Size);
    ASSERT_EQ(archive::KIND_DOWNLOAD_CHUNK, r->PrepareDownloadStep());
    ASSERT_EQ(0u, Reply(t, Bytes().u16(0).u32(4).u8(1).u8(2).u8(3).u8(4).b));
    ASSERT_EQ(archive::KIND_DOWNLOAD_CHUNK, r->PrepareDownloadStep());
    ASSERT_EQ(0u, Reply(t, Bytes().u16(0).u32(2).u8(5).u8(6).b));
    // After 4 and 2 bytes the offset equals the size 6, so the next step is the end of the
    // transfer. That step also closes the local file, which is why the file can be read back
    // below.
    EXPECT_EQ(archive::KIND_END_TRANSFER, r->PrepareDownloadStep());
    EXPECT_EQ(NULL, r->m_pLocalFile);
    EXPECT_EQ((std::vector<BYTE>{1, 2, 3, 4, 5, 6}), LocalFolder::Read(path));
}

TEST(ArchiveTransaction, AQueuedTransactionIsNotStartedAgain) {
    MessageLog owner;
    SArchiveRequest* r = new SArchiveRequest;
    r->GetFolders(40001);
    SArchiveTransaction t(owner.Wnd(), r);
    EXPECT_EQ(REQ_ARCHIVE, t.GetCode());
    EXPECT_EQ(1u, t.m_Uid);
    // Without a session a start ends at once with TX_UNREACHABLE, and the rest of the test depends
    // on that.
    ASSERT_EQ(NULL, SServerRequest::s_pSession);
    t.m_Sequence = 12;   // as the session marks a packet it holds
    EXPECT_FALSE(t.StartIfIdle());
    // A plain Start must also leave a queued transaction alone. Had it gone ahead, the missing
    // session would have brought a done message within the 300 ms.
    t.Start();
    EXPECT_EQ(0, owner.Drain(WM_TRANSACTION_DONE(REQ_ARCHIVE), 300));
    t.m_Sequence = 0xFFFFFFFF;
    // Finished: it starts again (here without a session: unreachable).
    for (int round = 0; round < 2; ++round) {
        // Twice, because finishing must leave the transaction ready to start again. The done
        // message is awaited before the next round, since only a finished one may restart.
        EXPECT_TRUE(t.StartIfIdle());
        PostedMessage m;
        ASSERT_TRUE(owner.Wait(WM_TRANSACTION_DONE(REQ_ARCHIVE), 5000, &m));
        EXPECT_EQ((WPARAM)TX_UNREACHABLE, m.wp);
    }
}

TEST(ArchiveTransaction, ABodyThatCannotBeWrittenFailsWithStatus2) {
    SArchiveRequest* r = new SArchiveRequest;
    SArchiveTransaction t(NULL, r);
    r->m_Kind = archive::KIND_UPLOAD_CHUNK;   // no chunk read
    CMemFile file(64);
    WORD flags = 0;
    // Writing fails in two ways at once: the exception stops the packet from being built, and the
    // status tells the owner of the transaction.
    EXPECT_THROW(SArchiveTransaction::Writer(&file, &t, &flags), NetException);
    EXPECT_EQ((DWORD)TX_UNREACHABLE, t.GetStatus());
    r->m_Kind = 0;
    // Set back so that the check after the second throw cannot pass on the status left by the
    // first.
    t.SetStatus(TX_OK);
    EXPECT_THROW(SArchiveTransaction::Writer(&file, &t, &flags), NetException);
    EXPECT_EQ((DWORD)TX_UNREACHABLE, t.GetStatus());
}

TEST(ArchiveNotify, TheNoticeIs42BytesWithItsNameEndedAtByte40) {
    struct Case {
        size_t length;
        bool ok;
    } const cases[] = {{42, true}, {41, false}, {43, false}, {0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        // Filled with letters and without any 0, so the string can only end at byte 40 if
        // ReadNotice puts the 0 there. Byte 41, the flag, must come through untouched.
        std::vector<BYTE> body(c.length, 'A');
        if (c.length == 42) body[41] = 1;
        SArchiveNotify n(NULL, NULL, NULL, 1, NULL);
        EXPECT_EQ(REQ_ARCHIVE_NOTIFY, n.GetCode());
        BYTE empty = 0;
        CMemFile file(body.empty() ? &empty : body.data(), (UINT)body.size(), 0);
        EXPECT_EQ(c.ok, n.ReadNotice(&file) != FALSE);
        if (!c.ok) {
            EXPECT_EQ((DWORD)TX_UNREACHABLE, n.GetStatus());
            EXPECT_EQ(NULL, n.Notice());
            continue;
        }
        ASSERT_TRUE(n.Notice() != NULL);
        EXPECT_EQ(40u, strlen((const char*)n.Notice()));
        EXPECT_EQ(1, n.Notice()[41]);
    }
}

TEST(ArchiveNotify, TheManagerHandsTheNoticeToItsHookOrFreesIt) {
    CTransactionManager manager;
    ASSERT_TRUE(manager.CreateManagerWindow());
    ASSERT_TRUE(RegisterArchiveBuilders(manager.Factory()));
    // The layout of a good notice: the 36 characters of the name, zeros up to byte 40 and the flag
    // at byte 41.
    std::vector<BYTE> good(42, 0);
    memcpy(good.data(), "5C1D7E2A-93B4-4F0E-A8D6-2B71C90E4F35", 36);
    good[41] = 1;
    std::vector<BYTE> shortOne(30, 'B');

    // No hook yet: the notice goes, nothing stays listed.
    LONG before = STransaction::LiveCount();
    manager.OnPush(REQ_ARCHIVE_NOTIFY, good.data(), (DWORD)good.size());
    EXPECT_TRUE(PumpMessagesUntil([&] { return manager.GetEntryCount() == 0; }, 5000));
    EXPECT_EQ(before, STransaction::LiveCount());

    std::vector<std::pair<DWORD, std::vector<BYTE>>> got;
    // The hook owns the buffer it gets and has to delete it. For a notice that could not be read
    // the pointer is NULL, recorded here as an empty vector.
    manager.m_ArchiveNoticeHook = [&](DWORD status, BYTE* notice) {
        got.push_back({status, notice ? std::vector<BYTE>(notice, notice + 42) : std::vector<BYTE>()});
        delete[] notice;
    };
    // Both pushes are in flight before messages are pumped; the results must still arrive in the
    // order pushed, the good one first.
    manager.OnPush(REQ_ARCHIVE_NOTIFY, good.data(), (DWORD)good.size());
    manager.OnPush(REQ_ARCHIVE_NOTIFY, shortOne.data(), (DWORD)shortOne.size());
    ASSERT_TRUE(PumpMessagesUntil([&] { return got.size() == 2; }, 5000));
    EXPECT_EQ(0u, got[0].first);
    EXPECT_EQ(good, got[0].second);
    EXPECT_EQ((DWORD)TX_UNREACHABLE, got[1].first);
    EXPECT_TRUE(got[1].second.empty());
    EXPECT_EQ(0, manager.GetEntryCount());
    EXPECT_EQ(before, STransaction::LiveCount());
}

}  // namespace
