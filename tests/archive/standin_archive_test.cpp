// The archive through real sessions against the stand-in: folders, files of
// every size up and down, a cut upload that resumes on a new connection,
// the quota, what another user may and may not do, and cold files.
#include "archive_tools.h"

#include <afxfile.h>
#include <sqlite3.h>
#include <winioctl.h>

#include <map>
#include <memory>

#include "manager/transaction_manager.h"
#include "message_pump.h"

namespace {

// The user ids. The index into Users::keys follows the order in which a test lists its users, not
// these numbers.
const DWORD A = 41001, B = 41002, C = 41003;
// Has to match the 4096 given to the server as its chunk size, since the expected chunk counts and
// resume offsets are worked out from it.
const DWORD kChunk = 4096;

// A server with its users. Construction reads the server's key and adds the users before starting
// it, and keys[i] belongs to the i-th user given. Failures are only recorded, so a test goes on to
// its own check that the client is online.
struct Users {
    StandIn server;
    DWORD hServer = 0;
    std::vector<DWORD> keys;
    Users(const std::vector<std::string>& options, const std::vector<StandIn::UserSpec>& users) {
        StartLayers();
        hServer = server.ServerKey();
        keys = server.AddUsers(users);
        for (DWORD k : keys) EXPECT_NE(0u, k);
        EXPECT_TRUE(hServer && server.Start(options));
    }
};

// Makes a folder and checks the one record in the reply against what was asked. Returns its id, or
// 0 if the request failed or did not bring exactly one folder, so callers can test the ids.
DWORD NewFolder(ArchiveUser& u, DWORD parent, const char* name) {
    DWORD status = u.Ask([&](SArchiveRequest& r) { r.NewFolder(parent, name); });
    EXPECT_EQ(0u, status) << name;
    if (status != 0 || u.Last().m_pFolders == NULL || u.Last().m_pFolders->GetSize() != 1) return 0;
    const SArchiveFolder& f = u.Last().m_pFolders->GetAt(0);
    EXPECT_EQ(parent, f.m_Parent);
    EXPECT_STREQ(name, f.m_strName);
    EXPECT_NE(0, (int)f.m_Created.GetTime());
    return f.m_Id;
}

// The tree as {id: (parent, name)}.
std::map<DWORD, std::pair<DWORD, std::string>> Tree(ArchiveUser& u, DWORD owner, DWORD* used = NULL) {
    // Keyed by id, so comparisons do not depend on the order of the reply. An empty archive has no
    // array at all, hence the test for NULL before the loop.
    std::map<DWORD, std::pair<DWORD, std::string>> out;
    EXPECT_EQ(0u, u.Ask([&](SArchiveRequest& r) { r.GetFolders(owner); }));
    SArchiveRequest& r = u.Last();
    if (used) *used = r.m_Used;
    if (r.m_pFolders)
        for (int i = 0; i < r.m_pFolders->GetSize(); ++i)
            out[r.m_pFolders->GetAt(i).m_Id] = {r.m_pFolders->GetAt(i).m_Parent,
                                                 (LPCSTR)r.m_pFolders->GetAt(i).m_strName};
    return out;
}

// The names in the order the server lists them. The reply stays in u.Last(), and some callers go
// on to read sizes and storage names from it.
std::vector<std::string> FileNames(ArchiveUser& u, DWORD owner, DWORD folder) {
    std::vector<std::string> out;
    EXPECT_EQ(0u, u.Ask([&](SArchiveRequest& r) { r.GetFiles(owner, folder); }));
    if (u.Last().m_pFiles)
        for (int i = 0; i < u.Last().m_pFiles->GetSize(); ++i)
            out.push_back((LPCSTR)u.Last().m_pFiles->GetAt(i).m_strName);
    return out;
}

TEST(StandInArchive, FoldersAreMadeRenamedAndDeletedWithTheirSpace) {
    Users u({"--archive-chunk", "4096"}, {{A, {}}, {B, {}}});
    Client a(u.server, A, u.keys[0], u.hServer);
    ASSERT_TRUE(a.Online());
    ArchiveUser ua(a);
    LocalFolder local;

    // Starts at 1 so that the 0 expected below must have been written by the reply.
    DWORD used = 1;
    EXPECT_TRUE(Tree(ua, A, &used).empty());
    EXPECT_EQ(0u, used);
    EXPECT_EQ(NULL, ua.Last().m_pFolders);   // n = 0: no array
    EXPECT_EQ(100u, ua.Last().m_Quota);

    DWORD docs = NewFolder(ua, 0, "Docs");
    DWORD inner = NewFolder(ua, docs, "Inner");
    DWORD other = NewFolder(ua, 0, "Other");
    ASSERT_TRUE(docs && inner && other);
    auto tree = Tree(ua, A);
    ASSERT_EQ(3u, tree.size());
    EXPECT_EQ(std::make_pair(docs, std::string("Inner")), tree[inner]);
    // The literal is 0ul because DWORD is an unsigned long, and make_pair must give the same pair
    // type as the map holds.
    EXPECT_EQ(std::make_pair(0ul, std::string("Docs")), tree[docs]);

    EXPECT_EQ(0u, ua.Ask([&](SArchiveRequest& r) { r.RenameFolder(docs, "Papers", 77); }));
    // The tree item 77 is not part of what is sent; it stays on the request, so it can still be
    // read there once the reply has come.
    EXPECT_EQ(77u, ua.Last().m_TreeItem);
    EXPECT_EQ("Papers", Tree(ua, A)[docs].second);

    // Names out of bounds are refused, and change nothing.
    for (const std::string& bad : {std::string(), std::string(256, 'x'), std::string("tab\there")}) {
        // The bad names are an empty one, one of 256 characters and one with a control character.
        // Making and renaming are both tried, as each has to refuse them.
        EXPECT_NE(0u, ua.Ask([&](SArchiveRequest& r) { r.NewFolder(0, bad.c_str()); }));
        EXPECT_NE(0u, ua.Ask([&](SArchiveRequest& r) { r.RenameFolder(docs, bad.c_str(), 0); }));
    }
    EXPECT_EQ(3u, Tree(ua, A).size());

    std::string s1, s2;
    // 5000 bytes go into Inner, which lies below Papers, and 300 into Other: 5300 in use. Deleting
    // Papers must therefore leave exactly 300.
    ASSERT_EQ(0u, ua.Upload(inner, local.Write("one.bin", 5000, 1), &s1));
    ASSERT_EQ(0u, ua.Upload(other, local.Write("two.bin", 300, 2), &s2));
    Tree(ua, A, &used);
    EXPECT_EQ(5300u, used);

    // Deleting Papers takes Inner and its file along; the space comes back.
    ASSERT_EQ(0u, ua.Ask([&](SArchiveRequest& r) { r.DeleteFolder(docs); }));
    // The reply to the delete already carries the new space in use; the listing after it must
    // agree.
    EXPECT_EQ(300u, ua.Last().m_Used);
    tree = Tree(ua, A, &used);
    EXPECT_EQ(300u, used);
    ASSERT_EQ(1u, tree.size());
    EXPECT_EQ(1u, tree.count(other));
    // The owner asking for a deleted file gets a status of its own, not the denial that a stranger
    // gets.
    EXPECT_EQ(archive::STATUS_FILE_DELETED, ua.Download(A, s1, local.Path("gone.bin")));
    EXPECT_EQ(std::vector<std::string>{"two.bin"}, FileNames(ua, A, other));
}

// The whole round for one online client: upload, download, compare, list, rename and delete. It is
// shared by the direct and the proxy test, so it relies only on user A and on chunks of 4096
// bytes.
void UpAndDownByteForByte(Client& a, const char* what) {
    ArchiveUser ua(a);
    LocalFolder local;
    // Sizes around the chunk boundary with the chunks each needs, rounded up: 5 * 4096 + 17 is
    // 20497 bytes, five full chunks and one of 17. The empty file takes none and goes from begin
    // straight to commit.
    struct Case {
        size_t size;
        int chunks;
    } const cases[] = {{0, 0}, {1, 1}, {kChunk - 1, 1}, {kChunk, 1}, {kChunk + 1, 2}, {5 * kChunk + 17, 6}};
    DWORD folder = NewFolder(ua, 0, "Sizes");
    std::vector<std::string> names;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(what) + " size " + std::to_string(c.size));
        std::string name = "f" + std::to_string(c.size) + ".bin";
        std::string storage;
        // The size also serves as the pattern's seed, so that files of different sizes differ in
        // content as well and a mix-up shows.
        ASSERT_EQ(0u, ua.Upload(folder, local.Write(name, c.size, (unsigned)c.size), &storage));
        EXPECT_EQ(c.chunks, ua.m_Chunks);
        EXPECT_EQ(36u, storage.size());   // a UUID's text
        std::string back = local.Path("back-" + name);
        ASSERT_EQ(0u, ua.Download(A, storage, back));
        EXPECT_EQ(c.chunks, ua.m_Chunks);
        std::vector<BYTE> got = LocalFolder::Read(back);
        EXPECT_EQ(c.size, got.size());
        EXPECT_TRUE(got == LocalFolder::Pattern(c.size, (unsigned)c.size));
        names.push_back(name);
    }
    EXPECT_EQ(names, FileNames(ua, A, folder));
    // The sizes as listed.
    for (int i = 0; i < ua.Last().m_pFiles->GetSize(); ++i) EXPECT_EQ(cases[i].size, ua.Last().m_pFiles->GetAt(i).m_Size);
    // Renamed and deleted by the owner.
    CString first = ua.Last().m_pFiles->GetAt(1).m_strStorageName;
    CString second = ua.Last().m_pFiles->GetAt(2).m_strStorageName;
    EXPECT_NE(0u, ua.Ask([&](SArchiveRequest& r) { r.RenameFile(first, ""); }));
    EXPECT_NE(0u, ua.Ask([&](SArchiveRequest& r) { r.RenameFile(first, "line\nbreak"); }));
    EXPECT_EQ(0u, ua.Ask([&](SArchiveRequest& r) { r.RenameFile(first, "renamed.txt"); }));
    EXPECT_EQ(0u, ua.Ask([&](SArchiveRequest& r) { r.DeleteFile(second); }));
    std::vector<std::string> now = FileNames(ua, A, folder);
    ASSERT_EQ(names.size() - 1, now.size());
    // The renamed file keeps its place in the listing; the deleted one stood after it, so index 1
    // still holds.
    EXPECT_EQ("renamed.txt", now[1]);
}

TEST(StandInArchive, FilesOfEverySizeGoUpAndDownByteForByte) {
    Users u({"--archive-chunk", "4096"}, {{A, {}}});
    Client a(u.server, A, u.keys[0], u.hServer);
    ASSERT_TRUE(a.Online());
    UpAndDownByteForByte(a, "direct");
    // The stand-in keeps content under its own ids, never under a client's name.
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((u.server.Data() + "\\archive\\*").c_str(), &fd);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    int files = 0;
    do {
        std::string name = fd.cFileName;
        // The pattern * also finds the folder's own two dot entries, which are not stored files.
        if (name == "." || name == "..") continue;
        ++files;
        unsigned id = 0;
        char rest[8] = "";
        // A name such as f12.bin gives the number 12 and the rest ".bin". The width of 7 leaves
        // room for the closing 0 in the array of 8.
        EXPECT_EQ(2, sscanf(name.c_str(), "f%u%7s", &id, rest)) << name;
        EXPECT_STREQ(".bin", rest) << name;
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    EXPECT_EQ(5, files);   // six stored, one deleted
}

TEST(ArchiveProxy, FilesGoUpAndDownThroughTinyproxy) {
    std::string why;
    ProxyChoice proxy;
    proxy.use = true;
    proxy.type = PROXY_HTTP;
    proxy.port = ProxyPort("tinyproxy", &why);
    proxy.user = ProxyValue("user");
    proxy.password = ProxyValue("password");
    if (proxy.port == 0) {
        // Only a proxy that is not installed skips the test. One that is there but does not start
        // fails it, so a broken setup is not passed over.
        if (why.find("not installed") != std::string::npos) GTEST_SKIP() << why;
        FAIL() << why;
    }
    Users u({"--archive-chunk", "4096"}, {{A, {}}});
    Client a(u.server, A, u.keys[0], u.hServer, proxy);
    ASSERT_TRUE(a.Online()) << u.server.Events();
    UpAndDownByteForByte(a, "tinyproxy");
    // The transfers alone would also succeed over a direct connection, so the server's own event
    // has to show that the client came in by HTTP.
    EXPECT_TRUE(u.server.WaitEvent("http 1", 1000)) << "not through the proxy";
}

TEST(StandInArchive, ACutUploadResumesOnANewConnection) {
    Users u({"--archive-chunk", "4096"}, {{A, {}}});
    LocalFolder local;
    // 7 * 4096 + 5 is 28677 bytes, so 8 chunks: 3 before the cut and 5 after it.
    const size_t size = 7 * kChunk + 5;
    std::string path = local.Write("big.bin", size, 9), storage;
    {
        Client a(u.server, A, u.keys[0], u.hServer);
        ASSERT_TRUE(a.Online());
        ArchiveUser ua(a);
        // The last argument stops the upload after three chunks and before any commit. The storage
        // name is kept outside this block because it is what finds the unfinished upload again.
        ASSERT_EQ(0u, ua.Upload(0, path, &storage, 3));
        EXPECT_EQ(3, ua.m_Chunks);
    }   // the connection goes with the client
    Client a(u.server, A, u.keys[0], u.hServer);
    ASSERT_TRUE(a.Online());
    ArchiveUser ua(a);
    // Nothing is stored until every byte came.
    EXPECT_EQ(71u, ua.Ask([&](SArchiveRequest& r) {
        r.m_strStorageName = storage.c_str();
        r.m_strName = "big.bin";
        r.m_Size = (DWORD)size;
        r.CommitUpload();
    }));
    EXPECT_TRUE(FileNames(ua, A, 0).empty());
    DWORD resumed = 0;
    ASSERT_EQ(0u, ua.Upload(0, path, NULL, -1, storage, &resumed));
    // The server has 3 * 4096 = 12288 bytes and resumes there. The other 16389 bytes make four
    // full chunks and one of 5, the 5 chunks counted below.
    EXPECT_EQ(3 * kChunk, resumed);
    EXPECT_EQ(5, ua.m_Chunks);
    ASSERT_EQ(0u, ua.Download(A, storage, local.Path("back.bin")));
    EXPECT_TRUE(LocalFolder::Read(local.Path("back.bin")) == LocalFolder::Pattern(size, 9));
    // Committing twice, or one that never began, stores nothing more.
    EXPECT_NE(0u, ua.Ask([&](SArchiveRequest& r) {
        r.m_strStorageName = storage.c_str();
        r.m_strName = "again.bin";
        r.m_Size = (DWORD)size;
        r.CommitUpload();
    }));
    // The second commit used another name, so a file stored twice would show up here as
    // "again.bin".
    EXPECT_EQ(std::vector<std::string>{"big.bin"}, FileNames(ua, A, 0));
}

TEST(StandInArchive, QuotaOverrunsAreRefused) {
    // One unit: 1,024,000 bytes.
    Users u({"--archive-quota", "1", "--archive-chunk", "65460"}, {{A, {}}});
    Client a(u.server, A, u.keys[0], u.hServer);
    ASSERT_TRUE(a.Online());
    ArchiveUser ua(a);
    LocalFolder local;
    std::string s, over;
    // Leaves 1,024,000 - 1,000,000 = 24,000 bytes, so the next file of 24,001 is one byte too many
    // and is refused with 70.
    ASSERT_EQ(0u, ua.Upload(0, local.Write("most.bin", 1000000, 3), &s));
    // 24,000 bytes are free.
    EXPECT_EQ(70u, ua.Upload(0, local.Write("over.bin", 24001, 4), &over));
    // Two that each fit at their start, but not both at the end.
    std::string p1 = local.Write("a.bin", 20000, 5), p2 = local.Write("b.bin", 20000, 6), s1, s2;
    // With chunks of 65460 the single chunk carries all 20000 bytes, so both uploads are complete
    // but for their commits. The first commit leaves 4000 bytes free, and the second must be
    // refused although its begin was accepted.
    ASSERT_EQ(0u, ua.Upload(0, p1, &s1, 1));
    ASSERT_EQ(0u, ua.Upload(0, p2, &s2, 1));
    EXPECT_EQ(0u, ua.Upload(0, p1, NULL, -1, s1));
    EXPECT_EQ(70u, ua.Upload(0, p2, NULL, -1, s2));
    DWORD used = 0;
    Tree(ua, A, &used);
    // 1,000,000 + 20,000. The refused upload does not count as space in use.
    EXPECT_EQ(1020000u, used);
    EXPECT_EQ(1u, ua.Last().m_Quota);
    EXPECT_EQ((std::vector<std::string>{"most.bin", "a.bin"}), FileNames(ua, A, 0));
    // Space given back is usable again.
    EXPECT_EQ(0u, ua.Ask([&](SArchiveRequest& r) { r.DeleteFile(s.c_str()); }));
    // The refused commit did not throw the upload away: with the large file deleted, the same
    // storage name can be taken up again and committed.
    EXPECT_EQ(0u, ua.Upload(0, p2, NULL, -1, s2));
}

// Every kind B can aim at A's archive, with A's real ids and names and with
// guessed ones: each answered 59, and A's archive unchanged.
void EveryKindDenied(ArchiveUser& ub, DWORD folder, const std::string& storage, DWORD uploadHandle,
                     const std::string& uploadStorage, DWORD uploadSize, DWORD downloadHandle, const char* when) {
    SCOPED_TRACE(when);
    const DWORD denied = archive::STATUS_DENIED;
    EXPECT_EQ(denied, ub.Ask([&](SArchiveRequest& r) { r.GetFolders(A); })) << 1;
    EXPECT_EQ(denied, ub.Ask([&](SArchiveRequest& r) { r.GetFiles(A, 0); })) << 5;
    // A's real folder and the ids 1 to 12, which may or may not exist. All must get the same
    // answer, so that a denial does not tell a stranger which ids are in use.
    std::vector<DWORD> folders{folder};
    for (DWORD guess = 1; guess <= 12; ++guess) folders.push_back(guess);
    for (DWORD f : folders) {
        SCOPED_TRACE(f);
        EXPECT_EQ(denied, ub.Ask([&](SArchiveRequest& r) { r.NewFolder(f, "mine"); })) << 2;
        EXPECT_EQ(denied, ub.Ask([&](SArchiveRequest& r) { r.DeleteFolder(f); })) << 3;
        EXPECT_EQ(denied, ub.Ask([&](SArchiveRequest& r) { r.RenameFolder(f, "taken", 0); })) << 4;
        EXPECT_EQ(denied, ub.Ask([&](SArchiveRequest& r) { r.GetFiles(A, f); })) << 5;
    }
    // A stored file, an unfinished upload and a name nobody was given. The three must be answered
    // alike, or the status would give away which names exist.
    for (const std::string& name : {storage, uploadStorage, std::string("00000000-0000-0000-0000-000000000001")}) {
        SCOPED_TRACE(name);
        LocalFolder local;
        EXPECT_EQ(denied, ub.Download(A, name, local.Path("x"))) << 7;
        EXPECT_EQ(denied, ub.Ask([&](SArchiveRequest& r) { r.RenameFile(name.c_str(), "taken"); })) << 12;
        EXPECT_EQ(denied, ub.Ask([&](SArchiveRequest& r) { r.DeleteFile(name.c_str()); })) << 13;
        EXPECT_EQ(denied, ub.Ask([&](SArchiveRequest& r) {
            r.m_Folder = 0;
            r.m_Size = uploadSize;
            r.m_strName = "taken";
            r.m_strStorageName = name.c_str();
            r.CommitUpload();
        })) << 11;
    }
    // A's two open handles, some small numbers and some with the top bit set. A handle must be
    // worth nothing to a user it was not given to, whether it is real or guessed.
    std::vector<DWORD> handles{uploadHandle, downloadHandle, 1, 2, 3, 0x80000001u, 0x80000002u};
    for (DWORD h : handles) {
        SCOPED_TRACE(h);
        LocalFolder local;
        std::string small = local.Write("small.bin", 16, 1);
        EXPECT_EQ(denied, ub.Ask([&](SArchiveRequest& r) {
            // BeginUpload is called only to open a local file; no begin is sent. Handle and chunk
            // size are then set by hand, and reading the 16 bytes turns the request into a chunk
            // for the foreign handle.
            r.BeginUpload(0, small.c_str());
            r.m_Handle = h;
            r.m_ChunkSize = 16;
            EXPECT_EQ(1, r.NextUploadChunk());
        })) << 9;
        EXPECT_EQ(denied, ub.Ask([&](SArchiveRequest& r) {
            r.m_Handle = h;
            r.m_Offset = 0;
            r.m_Kind = archive::KIND_DOWNLOAD_CHUNK;
        })) << 10;
        EXPECT_EQ(denied, ub.Ask([&](SArchiveRequest& r) {
            r.m_Handle = h;
            r.EndTransfer();
        })) << 8;
    }
    EXPECT_EQ(denied, ub.Ask([&](SArchiveRequest& r) { r.GetSharing(A); })) << 15;
    EXPECT_EQ(denied, ub.Ask([&](SArchiveRequest& r) { r.GetSharedWithMe(A); })) << 16;
    // Kind 6 names no archive: B's own upload under the name of A's
    // unfinished one starts at 0, with a handle of its own.
    LocalFolder ownFiles;
    std::string same = ownFiles.Write("same.bin", uploadSize, 5);
    EXPECT_EQ(0u, ub.Ask([&](SArchiveRequest& r) {
        // BeginUpload makes a fresh storage name, so A's is put over it afterwards. The file has
        // the same size as A's unfinished one, which makes the two begins alike in all but the
        // user.
        r.BeginUpload(0, same.c_str());
        r.m_strStorageName = uploadStorage.c_str();
    })) << 6;
    EXPECT_EQ(0u, ub.Last().m_Offset);
    EXPECT_NE(uploadHandle, ub.Last().m_Handle);
    // B's upload is ended again, since this function runs twice for the same user and the second
    // run should not meet an open upload of the first.
    DWORD own = ub.Last().m_Handle;
    EXPECT_EQ(0u, ub.Ask([&](SArchiveRequest& r) {
        r.m_Handle = own;
        r.EndTransfer();
    }));
}

TEST(StandInArchive, AnotherUserIsDeniedUntilSharedThenReadsOnly) {
    Users u({"--archive-chunk", "4096"}, {{A, {}}, {B, {}}, {C, {}}});
    Client a(u.server, A, u.keys[0], u.hServer), b(u.server, B, u.keys[1], u.hServer);
    ASSERT_TRUE(a.Online());
    ASSERT_TRUE(b.Online());
    ArchiveUser ua(a), ub(b);
    LocalFolder local;
    DWORD folder = NewFolder(ua, 0, "Shared");
    std::string storage, pending;
    const size_t size = 3 * kChunk + 1;
    ASSERT_EQ(0u, ua.Upload(folder, local.Write("report.bin", size, 11), &storage));
    // An unfinished upload of A, and an open download of A.
    ASSERT_EQ(0u, ua.Upload(folder, local.Write("half.bin", 2 * kChunk, 12), &pending, 1));
    // Begins the unfinished upload again under its own name, just to learn its handle. The offset
    // of one chunk shows that this is the upload from before and not a new one.
    ASSERT_EQ(0u, ua.Ask([&](SArchiveRequest& r) {
        r.BeginUpload(folder, local.Path("half.bin").c_str());
        r.m_strStorageName = pending.c_str();
    }));
    DWORD uploadHandle = ua.Last().m_Handle;
    EXPECT_EQ(kChunk, ua.Last().m_Offset);
    // This download is begun here and finished only at the end of the test, so that B can try its
    // handle in between. The pointer is used for as long as the transaction below lives.
    SArchiveRequest* open = new SArchiveRequest;
    SArchiveTransaction download(ua.m_Log.Wnd(), open);
    ASSERT_TRUE(open->BeginDownload(A, storage.c_str(), local.Path("open.bin").c_str()));
    ASSERT_EQ(0u, ua.Run(download));
    DWORD downloadHandle = open->m_Handle;

    EveryKindDenied(ub, folder, storage, uploadHandle, pending, 2 * kChunk, downloadHandle, "before sharing");

    // A shares with B (C and oneself are refused on the list).
    EXPECT_NE(0u, ua.Ask([&](SArchiveRequest& r) {
        CDWordArray* uids = new CDWordArray;
        uids->Add(A);
        r.SetSharing(uids, A);
    }));
    EXPECT_NE(0u, ua.Ask([&](SArchiveRequest& r) {
        CDWordArray* uids = new CDWordArray;
        // 49999 is not among the users added to this server.
        uids->Add(49999);
        r.SetSharing(uids, A);
    }));
    ASSERT_EQ(0u, ua.Ask([&](SArchiveRequest& r) {
        CDWordArray* uids = new CDWordArray;
        uids->Add(B);
        r.SetSharing(uids, A);
    }));
    ASSERT_EQ(0u, ua.Ask([&](SArchiveRequest& r) { r.GetSharing(A); }));
    ASSERT_TRUE(ua.Last().m_pUids != NULL);
    EXPECT_EQ(1, ua.Last().m_pUids->GetSize());
    EXPECT_EQ(B, ua.Last().m_pUids->GetAt(0));
    ASSERT_EQ(0u, ub.Ask([&](SArchiveRequest& r) { r.GetSharedWithMe(B); }));
    ASSERT_TRUE(ub.Last().m_pUids != NULL);
    EXPECT_EQ(A, ub.Last().m_pUids->GetAt(0));

    // B lists and downloads ...
    auto tree = Tree(ub, A);
    EXPECT_EQ(1u, tree.count(folder));
    EXPECT_EQ(std::vector<std::string>{"report.bin"}, FileNames(ub, A, folder));
    ASSERT_EQ(0u, ub.Download(A, storage, local.Path("b.bin")));
    EXPECT_TRUE(LocalFolder::Read(local.Path("b.bin")) == LocalFolder::Pattern(size, 11));
    // ... but changes nothing, and A's handles stay A's.
    const DWORD denied = archive::STATUS_DENIED;
    EXPECT_EQ(denied, ub.Ask([&](SArchiveRequest& r) { r.NewFolder(folder, "mine"); }));
    EXPECT_EQ(denied, ub.Ask([&](SArchiveRequest& r) { r.RenameFolder(folder, "taken", 0); }));
    EXPECT_EQ(denied, ub.Ask([&](SArchiveRequest& r) { r.DeleteFolder(folder); }));
    EXPECT_EQ(denied, ub.Ask([&](SArchiveRequest& r) { r.RenameFile(storage.c_str(), "taken"); }));
    EXPECT_EQ(denied, ub.Ask([&](SArchiveRequest& r) { r.DeleteFile(storage.c_str()); }));
    // Sharing lets B open downloads of his own; it does not open to him the handle that was given
    // to A.
    EXPECT_EQ(denied, ub.Ask([&](SArchiveRequest& r) {
        r.m_Handle = downloadHandle;
        r.m_Offset = 0;
        r.m_Kind = archive::KIND_DOWNLOAD_CHUNK;
    }));
    // Who else may read A's archive stays hidden, even from a user on that list.
    EXPECT_EQ(denied, ub.Ask([&](SArchiveRequest& r) { r.GetSharing(A); }));
    EXPECT_EQ(std::vector<std::string>{"report.bin"}, FileNames(ua, A, folder));
    EXPECT_EQ("Shared", Tree(ua, A)[folder].second);

    // Unshared: denied again.
    ASSERT_EQ(0u, ua.Ask([&](SArchiveRequest& r) { r.SetSharing(new CDWordArray, A); }));
    EveryKindDenied(ub, folder, storage, uploadHandle, pending, 2 * kChunk, downloadHandle, "after unsharing");
    ASSERT_EQ(0u, ub.Ask([&](SArchiveRequest& r) { r.GetSharedWithMe(B); }));
    // An empty list arrives as no array, just as with folders and files.
    EXPECT_EQ(NULL, ub.Last().m_pUids);

    // A's own download and upload still go on.
    for (BYTE kind; (kind = open->PrepareDownloadStep()) != 0;) {
        ASSERT_EQ(0u, ua.Run(download));
        if (kind == archive::KIND_END_TRANSFER) break;
    }
    EXPECT_TRUE(LocalFolder::Read(local.Path("open.bin")) == LocalFolder::Pattern(size, 11));
    // Only the second chunk of the file was still owed; the first came before all of B's attempts.
    EXPECT_EQ(0u, ua.Upload(folder, local.Path("half.bin"), NULL, -1, pending));
}

// Looks through the pushes kept so far every 50 ms and returns the first notice, or a record with
// code 0 when the time is up. It takes nothing out of the sink, so a second call would find the
// same notice again. The unsigned difference of the ticks stays right when the counter wraps.
PushRecord WaitNotice(TestSink& sink, DWORD ms) {
    DWORD start = GetTickCount();
    do {
        for (const PushRecord& p : sink.Pushes())
            if (p.code == REQ_ARCHIVE_NOTIFY) return p;
        Sleep(50);
    } while (GetTickCount() - start < ms);
    return PushRecord{0, {}};
}

// What the program's manager gives the download window: the notice through the hook.
struct NoticeCatcher {
    CTransactionManager manager;
    std::vector<std::pair<DWORD, std::vector<BYTE>>> got;
    // The hook keeps a pointer to this object, so a catcher must not be copied or moved. It copies
    // the 42 bytes and then deletes the buffer, which is its own from the call on.
    NoticeCatcher() {
        EXPECT_TRUE(manager.CreateManagerWindow());
        EXPECT_TRUE(RegisterArchiveBuilders(manager.Factory()));
        manager.m_ArchiveNoticeHook = [this](DWORD status, BYTE* notice) {
            got.push_back({status, notice ? std::vector<BYTE>(notice, notice + 42) : std::vector<BYTE>()});
            delete[] notice;
        };
    }
};

TEST(StandInArchive, AColdFileDownloadsAfterItsNotice) {
    Users u({"--archive-chunk", "4096", "--archive-cold", "1500"}, {{A, {}}});
    Client a(u.server, A, u.keys[0], u.hServer);
    ASSERT_TRUE(a.Online());
    ArchiveUser ua(a);
    LocalFolder local;
    std::string storage;
    const size_t size = 2 * kChunk + 100;
    ASSERT_EQ(0u, ua.Upload(0, local.Write("cold.bin", size, 21), &storage));
    // The first request for a cold file is refused with its own status; the file can be fetched
    // once the notice has come.
    EXPECT_EQ(archive::STATUS_COLD, ua.Download(A, storage, local.Path("back.bin")));
    // The notice: the storage name and flag 1, 42 bytes.
    PushRecord notice = WaitNotice(a.m_Sink, 15000);
    ASSERT_EQ(REQ_ARCHIVE_NOTIFY, notice.code) << u.server.Events();
    ASSERT_EQ(42u, notice.body.size());
    EXPECT_EQ(storage, archive::NoticeName(notice.body.data()));
    EXPECT_EQ(1, notice.body[41]);
    // Through the manager as the program has it: the hook gets the buffer.
    NoticeCatcher catcher;
    catcher.manager.OnPush(REQ_ARCHIVE_NOTIFY, notice.body.data(), (DWORD)notice.body.size());
    ASSERT_TRUE(PumpMessagesUntil([&] { return !catcher.got.empty(); }, 5000));
    EXPECT_EQ(0u, catcher.got[0].first);
    EXPECT_EQ(notice.body, catcher.got[0].second);
    // Asked again with the name in the notice, the file comes.
    std::string name = archive::NoticeName(catcher.got[0].second.data());
    ASSERT_EQ(0u, ua.Download(A, name, local.Path("back.bin")));
    EXPECT_TRUE(LocalFolder::Read(local.Path("back.bin")) == LocalFolder::Pattern(size, 21));
}

TEST(StandInArchive, AColdFileThatCannotBeReadSaysSoAndStaysCold) {
    Users u({"--archive-chunk", "4096", "--archive-cold", "300", "--archive-cold-fail"}, {{A, {}}});
    Client a(u.server, A, u.keys[0], u.hServer);
    ASSERT_TRUE(a.Online());
    ArchiveUser ua(a);
    LocalFolder local;
    std::string storage;
    ASSERT_EQ(0u, ua.Upload(0, local.Write("lost.bin", 10, 22), &storage));
    EXPECT_EQ(archive::STATUS_COLD, ua.Download(A, storage, local.Path("back.bin")));
    PushRecord notice = WaitNotice(a.m_Sink, 15000);
    ASSERT_EQ(REQ_ARCHIVE_NOTIFY, notice.code) << u.server.Events();
    ASSERT_EQ(42u, notice.body.size());
    // Flag 0 says that the file could not be fetched. The notice has the full length and a name
    // all the same, so a receiver has to look at byte 41.
    EXPECT_EQ(0, notice.body[41]);
    EXPECT_EQ(archive::STATUS_COLD, ua.Download(A, storage, local.Path("back.bin")));
}

}  // namespace

namespace {

// A folder whose listing would no longer fit one reply takes no more files,
// so that every listing the client asks for can be read.
TEST(StandInArchive, AFullFolderTakesNoMoreFiles) {
    Users u({}, {{A, {}}});
    Client a(u.server, A, u.keys[0], u.hServer);
    ASSERT_TRUE(a.Online());
    ArchiveUser ua(a);
    LocalFolder local;
    std::string empty = local.Write("e.bin", 0, 0);
    // 2 + 4 bytes, then 18 + 255 + 36 for each file: 211 fit in 65473.
    const std::string name(255, 'n');
    int stored = 0;
    DWORD status = 0;
    // The bound of 300 only ends the loop should the server never refuse.
    while (stored < 300) {
        // Done step by step and not with Upload, because the name has to be replaced by the long
        // one between begin and commit. The file is empty, so the commit follows the begin
        // directly.
        SArchiveRequest* r = new SArchiveRequest;
        SArchiveTransaction t(ua.m_Log.Wnd(), r);
        ASSERT_TRUE(r->BeginUpload(0, empty.c_str()));
        r->m_strName = name.c_str();
        ASSERT_EQ(0u, ua.Run(t));
        ASSERT_EQ(archive::KIND_COMMIT_UPLOAD, r->PrepareUploadStep());
        // The refusal comes at the commit, the point where a file would enter the listing; the
        // begin is still accepted.
        status = ua.Run(t);
        if (status != 0) break;
        ++stored;
    }
    EXPECT_EQ(211, stored);
    EXPECT_EQ(70u, status);
    ASSERT_EQ(0u, ua.Ask([&](SArchiveRequest& r) { r.GetFiles(A, 0); }));
    ASSERT_TRUE(ua.Last().m_pFiles != NULL);
    EXPECT_EQ(211, ua.Last().m_pFiles->GetSize());
}

// Open transfers are bounded per user: 16 unfinished uploads and 16 open
// downloads; one ended makes room for the next.
TEST(StandInArchive, OpenTransfersAreBoundedPerUser) {
    Users u({"--archive-chunk", "4096"}, {{A, {}}, {B, {}}});
    Client a(u.server, A, u.keys[0], u.hServer), b(u.server, B, u.keys[1], u.hServer);
    ASSERT_TRUE(a.Online());
    ASSERT_TRUE(b.Online());
    ArchiveUser ua(a), ub(b);
    LocalFolder local;
    std::string path = local.Write("x.bin", 5000, 1), stored;
    ASSERT_EQ(0u, ua.Upload(0, path, &stored));
    std::vector<DWORD> uploads;
    // Each begin makes a new storage name, so these are 16 separate uploads of one file and not
    // one upload resumed.
    for (int i = 0; i < 16; ++i) {
        ASSERT_EQ(0u, ua.Ask([&](SArchiveRequest& r) { r.BeginUpload(0, path.c_str()); })) << i;
        uploads.push_back(ua.Last().m_Handle);
    }
    EXPECT_EQ(70u, ua.Ask([&](SArchiveRequest& r) { r.BeginUpload(0, path.c_str()); }));
    // Another user's are his own.
    EXPECT_EQ(0u, ub.Ask([&](SArchiveRequest& r) { r.BeginUpload(0, path.c_str()); }));
    EXPECT_EQ(0u, ua.Ask([&](SArchiveRequest& r) {
        r.m_Handle = uploads[0];
        r.EndTransfer();
    }));
    EXPECT_EQ(0u, ua.Ask([&](SArchiveRequest& r) { r.BeginUpload(0, path.c_str()); }));

    // The transactions are kept, because two of them are run again below: the first to end its
    // transfer, the last to try again.
    std::vector<std::unique_ptr<SArchiveTransaction>> downloads;
    for (int i = 0; i < 17; ++i) {
        SArchiveRequest* r = new SArchiveRequest;
        downloads.emplace_back(new SArchiveTransaction(ua.m_Log.Wnd(), r));
        ASSERT_TRUE(r->BeginDownload(A, stored.c_str(), local.Path("d" + std::to_string(i)).c_str()));
        EXPECT_EQ(i < 16 ? 0u : 70u, ua.Run(*downloads.back())) << i;
    }
    SArchiveRequest* first = downloads[0]->Request();
    first->EndTransfer();
    ASSERT_EQ(0u, ua.Run(*downloads[0]));
    // The refused request still holds its begin, so running it once more is the retry. It succeeds
    // now that the first download has ended.
    EXPECT_EQ(0u, ua.Run(*downloads[16]));
}

// A server that answers nothing after the login: the request stays queued,
// a second Start of it is refused, and deleting it takes its packet back.
TEST(StandInArchive, AQueuedRequestIsNotStartedTwiceAndGoesWithItsTransaction) {
    Users u({"--fault", "no-reply"}, {{A, {}}});
    Client a(u.server, A, u.keys[0], u.hServer);
    // Only the login can be waited for: this server does not answer the requests that follow it.
    ASSERT_TRUE(a.LoggedIn());
    MessageLog owner;
    SArchiveRequest* r = new SArchiveRequest;
    r->GetFolders(A);
    std::unique_ptr<SArchiveTransaction> t(new SArchiveTransaction(owner.Wnd(), r));
    // The session is a static shared by all requests. It has to be cleared before the client goes
    // out of scope, or it would point at a session that no longer exists.
    SServerRequest::s_pSession = &a.m_Session;
    EXPECT_TRUE(t->StartIfIdle());
    EXPECT_TRUE(t->IsQueued());
    EXPECT_FALSE(t->StartIfIdle());
    // The body of 5 bytes is the kind and the user id of GetFolders. The event shows that the
    // packet really went out, so the transaction is waiting for an answer and not for its turn to
    // be sent.
    EXPECT_TRUE(u.server.WaitEvent("request 41001 code 64 body 5", 10000)) << u.server.Events();
    EXPECT_EQ(0, owner.Drain(WM_TRANSACTION_DONE(REQ_ARCHIVE), 500));
    // Deleting the queued transaction must still tell its owner, and just once: one message with
    // TX_CANCELLED, and nothing more in the 500 ms after it.
    t.reset();
    SServerRequest::s_pSession = NULL;
    PostedMessage m;
    ASSERT_TRUE(owner.Wait(WM_TRANSACTION_DONE(REQ_ARCHIVE), 5000, &m));
    EXPECT_EQ((WPARAM)TX_CANCELLED, m.wp);
    EXPECT_EQ(0, owner.Drain(WM_TRANSACTION_DONE(REQ_ARCHIVE), 500));
}

// A server whose every archive reply breaks its format: each request fails
// with status 2, nothing is kept of it, and the session goes on.
TEST(StandInArchive, HostileRepliesFailEachRequestAndTheSessionGoesOn) {
    Users u({"--archive-hostile"}, {{A, {}}});
    Client a(u.server, A, u.keys[0], u.hServer);
    ASSERT_TRUE(a.Online());
    ArchiveUser ua(a);
    LocalFolder local;
    std::string up = local.Write("up.bin", 5000, 1);
    // A request and, in its name, how the server breaks the reply to it. Kind 10 has no valid
    // begin behind it, so its size and chunk size are set by hand to make a chunk due.
    struct Case {
        const char* what;
        std::function<void(SArchiveRequest&)> set;
    } const cases[] = {
        {"1: a count above the body", [](SArchiveRequest& r) { r.GetFolders(A); }},
        {"2: cut", [](SArchiveRequest& r) { r.NewFolder(0, "x"); }},
        {"3: cut", [](SArchiveRequest& r) { r.DeleteFolder(5); }},
        {"5: n = -1", [](SArchiveRequest& r) { r.GetFiles(A, 0); }},
        {"6: chunk size 0", [&](SArchiveRequest& r) { r.BeginUpload(0, up.c_str()); }},
        {"7: chunk past a packet", [&](SArchiveRequest& r) { r.BeginDownload(A, "S", local.Path("d.bin").c_str()); }},
        {"10: length above the chunk",
         [&](SArchiveRequest& r) {
             r.BeginDownload(A, "S", local.Path("d.bin").c_str());
             r.m_Size = 100000;
             r.m_ChunkSize = 4096;
             r.NextDownloadChunk();
         }},
        {"11: cut", [](SArchiveRequest& r) { r.m_strName = "n"; r.m_strStorageName = "s"; r.CommitUpload(); }},
        {"15: 1000 announced", [](SArchiveRequest& r) { r.GetSharing(A); }},
        {"16: 1000 announced", [](SArchiveRequest& r) { r.GetSharedWithMe(A); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ((DWORD)TX_UNREACHABLE, ua.Ask(c.set));
        SArchiveRequest& r = ua.Last();
        EXPECT_EQ(NULL, r.m_pFolders);
        EXPECT_EQ(NULL, r.m_pFiles);
        EXPECT_EQ(NULL, r.m_pUids);
        // 4096 is the value the case for kind 10 sets itself. In the others the chunk size must
        // still be 0, so a bad one from a begin reply was not kept.
        EXPECT_EQ(0u, r.m_ChunkSize == 4096 ? 0u : r.m_ChunkSize);
        // A download's file must have received nothing. The begin upload is left out because its
        // local file is the source, 5000 bytes long.
        if (r.m_pLocalFile && r.m_Kind != archive::KIND_BEGIN_UPLOAD) EXPECT_EQ(0u, (DWORD)r.m_pLocalFile->GetLength());
    }
    // A broken archive body is the failure of one request and no reason to drop the connection.
    EXPECT_EQ((DWORD)SESSION_ONLINE, a.m_Session.GetState());
    // Seen for the last kind in the table, so the requests after the first failure did reach the
    // server as well.
    EXPECT_TRUE(u.server.WaitEvent("archive 41001 kind 16: hostile reply", 5000));
}

}  // namespace

namespace {

// A download of owner's file begun by u: the request after its kind-7 reply.
std::unique_ptr<SArchiveTransaction> BeginDownload(ArchiveUser& u, DWORD owner, const std::string& storage,
                                                   const std::string& local, SArchiveRequest** request) {
    *request = new SArchiveRequest;
    // The caller gets the transaction to keep and a bare pointer to its request. The pointer is
    // good only while the returned transaction is held.
    std::unique_ptr<SArchiveTransaction> t(new SArchiveTransaction(u.m_Log.Wnd(), *request));
    EXPECT_TRUE((*request)->BeginDownload(owner, storage.c_str(), local.c_str()));
    EXPECT_EQ(0u, u.Run(*t));
    return t;
}

// The status of the download's next chunk.
DWORD NextChunk(ArchiveUser& u, SArchiveTransaction& t, SArchiveRequest& r) {
    // A value that no test here expects, so a download with nothing left to fetch is not mistaken
    // for a chunk that was answered.
    if (r.PrepareDownloadStep() != archive::KIND_DOWNLOAD_CHUNK) return 0xFFFD;
    return u.Run(t);
}

// The list given replaces the one before it, so an empty one ends all sharing.
void Share(ArchiveUser& owner, DWORD ownerUid, const std::vector<DWORD>& with) {
    EXPECT_EQ(0u, owner.Ask([&](SArchiveRequest& r) {
        CDWordArray* uids = new CDWordArray;
        for (DWORD uid : with) uids->Add(uid);
        r.SetSharing(uids, ownerUid);
    }));
}

}  // namespace

// Access is checked at every chunk, and a download's handle lives no
// longer than its session, its reader's access and its idle limit.
TEST(StandInArchive, AnOpenDownloadEndsWithItsSharingItsSessionOrItsIdleness) {
    // Eight chunks, so after the first one a next chunk is always due and a refusal cannot be
    // confused with the end of the file.
    const size_t size = 8 * kChunk;   // 32 KiB
    {
        SCOPED_TRACE("the sharing ends");
        Users u({"--archive-chunk", "4096"}, {{A, {}}, {B, {}}});
        Client a(u.server, A, u.keys[0], u.hServer), b(u.server, B, u.keys[1], u.hServer);
        ASSERT_TRUE(a.Online());
        ASSERT_TRUE(b.Online());
        ArchiveUser ua(a), ub(b);
        LocalFolder local;
        std::string storage;
        ASSERT_EQ(0u, ua.Upload(0, local.Write("shared.bin", size, 21), &storage));
        Share(ua, A, {B});
        SArchiveRequest* r = NULL;
        std::unique_ptr<SArchiveTransaction> t = BeginDownload(ub, A, storage, local.Path("b.bin"), &r);
        ASSERT_EQ(0u, NextChunk(ub, *t, *r));
        // Kept apart from the request so that the old handle can be tried again after the sharing
        // is restored.
        DWORD handle = r->m_Handle;
        Share(ua, A, {});
        // The handle was valid a moment ago and nothing but the sharing changed, so access must be
        // looked up again at the chunk and not only at the begin.
        EXPECT_EQ(archive::STATUS_DENIED, NextChunk(ub, *t, *r));
        // Shared again: the handle stays dead, a new download reads.
        Share(ua, A, {B});
        EXPECT_EQ(archive::STATUS_DENIED, ub.Ask([&](SArchiveRequest& q) {
            q.m_Handle = handle;
            q.m_Offset = kChunk;
            q.m_Kind = archive::KIND_DOWNLOAD_CHUNK;
        }));
        ASSERT_EQ(0u, ub.Download(A, storage, local.Path("again.bin")));
        EXPECT_TRUE(LocalFolder::Read(local.Path("again.bin")) == LocalFolder::Pattern(size, 21));
    }
    {
        SCOPED_TRACE("the session ends");
        Users u({"--archive-chunk", "4096"}, {{A, {}}});
        LocalFolder local;
        std::string storage;
        DWORD handle = 0;
        {
            // The client has a block of its own so that its session ends here. The handle and the
            // storage name are declared outside, because the next session needs them.
            Client a(u.server, A, u.keys[0], u.hServer);
            ASSERT_TRUE(a.Online());
            ArchiveUser ua(a);
            ASSERT_EQ(0u, ua.Upload(0, local.Write("own.bin", size, 22), &storage));
            SArchiveRequest* r = NULL;
            std::unique_ptr<SArchiveTransaction> t = BeginDownload(ua, A, storage, local.Path("a.bin"), &r);
            ASSERT_EQ(0u, NextChunk(ua, *t, *r));
            handle = r->m_Handle;
        }
        // The server notices the closed connection in its own time. Without this wait the second
        // login could come while the first session, and so its handle, was still alive.
        ASSERT_TRUE(u.server.WaitEvent("offline " + std::to_string(A), 10000));
        Client again(u.server, A, u.keys[0], u.hServer);
        ASSERT_TRUE(again.Online());
        ArchiveUser ua(again);
        // Same user, same file and an offset that was due next: only the session is another, and
        // that alone must make the handle worthless.
        EXPECT_EQ(archive::STATUS_DENIED, ua.Ask([&](SArchiveRequest& q) {
            q.m_Handle = handle;
            q.m_Offset = kChunk;
            q.m_Kind = archive::KIND_DOWNLOAD_CHUNK;
        }));
    }
    {
        SCOPED_TRACE("it lies idle");
        Users u({"--archive-chunk", "4096", "--archive-idle", "2000"}, {{A, {}}});
        Client a(u.server, A, u.keys[0], u.hServer);
        ASSERT_TRUE(a.Online());
        ArchiveUser ua(a);
        LocalFolder local;
        std::string storage;
        ASSERT_EQ(0u, ua.Upload(0, local.Write("idle.bin", size, 23), &storage));
        SArchiveRequest* r = NULL;
        std::unique_ptr<SArchiveTransaction> t = BeginDownload(ua, A, storage, local.Path("a.bin"), &r);
        ASSERT_EQ(0u, NextChunk(ua, *t, *r));
        // Other requests go on while the download lies idle, until the stand-in ends it.
        DWORD start = GetTickCount();
        // The requests show that traffic on the session does not keep an unused download open. The
        // limit of 15 s ends the loop if the event never comes; the chunk after it then fails the
        // test.
        while (u.server.CountEvents("ended: idle") == 0 && GetTickCount() - start < 15000)
            ASSERT_EQ(0u, ua.Ask([&](SArchiveRequest& q) { q.GetFolders(A); }));
        EXPECT_EQ(archive::STATUS_DENIED, NextChunk(ua, *t, *r)) << u.server.Events();
    }
}

// Offsets past 2 GiB: a sparse file on both sides, so the test stays small
// on disk. The stand-in's upload row is moved on to just below the end, as
// if the first 2 GiB had come.
TEST(StandInArchive, OffsetsPastTwoGibGoUpAndDown) {
    // 2147491840, two chunks past 2 GiB, and 4096 more for the size. As signed 32-bit numbers both
    // would be negative. The quota of 3000 units of 1,024,000 bytes leaves room for them.
    const DWORD beyond = 0x80000000u + 2 * kChunk;
    const DWORD size = beyond + kChunk;
    Users u({"--archive-chunk", "4096", "--archive-quota", "3000"}, {{A, {}}});
    // The stand-in's data folder outlives the test: its sparse copies go at the end.
    struct SparseCopies {
        StandIn& server;
        // A destructor, so the files also go when an ASSERT leaves the test early. The server is
        // stopped first, since Windows does not delete a file that is held open without delete
        // sharing. This object is declared after the server and before the client, so it runs
        // between the ends of the two.
        ~SparseCopies() {
            server.Stop();
            WIN32_FIND_DATAA fd;
            HANDLE h = FindFirstFileA((server.Data() + "\\archive\\*").c_str(), &fd);
            if (h == INVALID_HANDLE_VALUE) return;
            do {
                if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                    DeleteFileA((server.Data() + "\\archive\\" + fd.cFileName).c_str());
            } while (FindNextFileA(h, &fd));
            FindClose(h);
        }
    } copies{u.server};
    Client a(u.server, A, u.keys[0], u.hServer);
    ASSERT_TRUE(a.Online());
    ArchiveUser ua(a);
    LocalFolder local;
    std::string big = local.Path("big.bin");
    const std::vector<BYTE> tail = LocalFolder::Pattern(kChunk, 31);
    {
        HANDLE h = CreateFileA(big.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
        ASSERT_NE(INVALID_HANDLE_VALUE, h);
        DWORD sparse = 0;
        // Marked sparse before the write, so that the gap of 2 GiB in front of the tail takes no
        // disk space. The variable only receives the returned byte count, which the call requires
        // when it is not overlapped.
        DeviceIoControl(h, FSCTL_SET_SPARSE, NULL, 0, NULL, 0, &sparse, NULL);
        LARGE_INTEGER at;
        // Positions here are 64-bit: the value fits a DWORD but not a signed 32-bit distance.
        at.QuadPart = beyond;
        DWORD done = 0;
        EXPECT_TRUE(SetFilePointerEx(h, at, NULL, FILE_BEGIN) && WriteFile(h, tail.data(), kChunk, &done, NULL));
        CloseHandle(h);
        ASSERT_EQ(kChunk, done);
    }
    std::string storage;
    // One chunk, not committed: this makes the row for the unfinished upload that is changed next.
    ASSERT_EQ(0u, ua.Upload(0, big, &storage, 1));
    {
        sqlite3* db = NULL;
        ASSERT_EQ(SQLITE_OK, sqlite3_open_v2((u.server.Data() + "\\archive.db").c_str(), &db, SQLITE_OPEN_READWRITE, NULL));
        // The server is running and has this database in use, so a lock it holds is waited for and
        // not taken as an error.
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* st = NULL;
        ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(db, "UPDATE arc_uploads SET received = ? WHERE storage = ?", -1, &st, NULL));
        // Bound as 64 bits, because the plain int form would store this value as a negative
        // number.
        sqlite3_bind_int64(st, 1, beyond);
        sqlite3_bind_text(st, 2, storage.c_str(), -1, SQLITE_TRANSIENT);
        EXPECT_EQ(SQLITE_DONE, sqlite3_step(st));
        // Exactly one row changed means that the storage name was found; an UPDATE that matches
        // nothing also ends with SQLITE_DONE.
        EXPECT_EQ(1, sqlite3_changes(db));
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
    DWORD resumedAt = 0;
    // Resumes at the moved offset with a single chunk of 4096 left, so the sizes and offsets sent
    // by both sides lie past 2 GiB.
    ASSERT_EQ(0u, ua.Upload(0, big, NULL, -1, storage, &resumedAt));
    EXPECT_EQ(beyond, resumedAt);
    EXPECT_EQ(1, ua.m_Chunks);

    SArchiveRequest* r = NULL;
    std::unique_ptr<SArchiveTransaction> t = BeginDownload(ua, A, storage, local.Path("tail.bin"), &r);
    ASSERT_EQ(size, r->m_Size);
    // Moved ahead by hand, so that only the last chunk is asked for and not the 2 GiB before it.
    r->m_Offset = beyond;
    ASSERT_EQ(0u, NextChunk(ua, *t, *r));
    EXPECT_EQ(size, r->m_Offset);
    // The last chunk is still in the request's buffer after it was handled, so it can be compared
    // there without reading a file of more than 2 GiB.
    ASSERT_NE(nullptr, r->m_pBuffer);
    EXPECT_TRUE(std::vector<BYTE>(r->m_pBuffer, r->m_pBuffer + kChunk) == tail);
    t.reset();
    DeleteFileA(big.c_str());
}
