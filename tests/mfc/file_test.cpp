// CFile, CMemFile, CStdioFile and CFileException on real files in a
// temporary folder.
#include <gtest/gtest.h>
#include <afx.h>

#include <stdlib.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

namespace {

std::string S(const CString& s) { return std::string((LPCSTR)s, s.GetLength()); }

BYTE Pattern(ULONGLONG i) { return (BYTE)((i * 7 + 3) & 0xFF); }

class FileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmp[MAX_PATH];
        ASSERT_GT(GetTempPathA(MAX_PATH, tmp), 0u);
        char name[64];
        snprintf(name, sizeof name, "vfc_file_%lu_%lu", GetCurrentProcessId(), GetTickCount());
        dir_ = std::string(tmp) + name;
        ASSERT_TRUE(CreateDirectoryA(dir_.c_str(), NULL));
    }
    void TearDown() override {
        for (auto& f : made_) {
            SetFileAttributesA(f.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileA(f.c_str());
        }
        RemoveDirectoryA((dir_ + "\\sub").c_str());
        RemoveDirectoryA(dir_.c_str());
    }
    std::string Path(const char* leaf) {
        std::string p = dir_ + "\\" + leaf;
        made_.push_back(p);
        return p;
    }
    void WriteRaw(const std::string& path, const std::string& bytes) {
        HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD n = 0;
        if (!bytes.empty()) WriteFile(h, bytes.data(), (DWORD)bytes.size(), &n, NULL);
        CloseHandle(h);
        ASSERT_EQ(n, bytes.size());
    }
    std::string ReadRaw(const std::string& path) {
        HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                               OPEN_EXISTING, 0, NULL);
        if (h == INVALID_HANDLE_VALUE) return "<missing>";
        std::string out;
        char buf[4096];
        DWORD n;
        while (ReadFile(h, buf, sizeof buf, &n, NULL) && n) out.append(buf, n);
        CloseHandle(h);
        return out;
    }
    std::string dir_;
    std::vector<std::string> made_;
};

TEST_F(FileTest, RoundTripWithEverySeekOrigin) {
    const ULONGLONG kSize = 65536 + 123;
    std::string path = Path("round.bin");
    {
        CFile f(path.c_str(), CFile::modeCreate | CFile::modeWrite);
        std::vector<BYTE> data(kSize);
        for (ULONGLONG i = 0; i < kSize; ++i) data[i] = Pattern(i);
        // Uneven chunks, so that no write lines up with another.
        ULONGLONG done = 0;
        for (UINT chunk = 1; done < kSize; chunk = chunk * 3 + 1) {
            UINT n = (UINT)std::min<ULONGLONG>(chunk, kSize - done);
            f.Write(&data[done], n);
            done += n;
        }
        EXPECT_EQ(f.GetLength(), kSize);
        f.Close();
    }
    CFile f(path.c_str(), CFile::modeRead | CFile::shareDenyWrite);
    struct Step {
        LONGLONG offset;
        UINT from;
        ULONGLONG expected;
    } steps[] = {
        {0, CFile::begin, 0},           {1000, CFile::begin, 1000},
        {16, CFile::current, 1032},     // the previous read moved 16 on
        {-32, CFile::current, 1016},    {0, CFile::end, kSize},
        {-10, CFile::end, kSize - 10},  {-(LONGLONG)kSize + 5, CFile::end, 5},
        {100, CFile::end, kSize + 100}, {65535, CFile::begin, 65535},
    };
    for (auto& s : steps) {
        ULONGLONG pos = f.Seek(s.offset, s.from);
        ASSERT_EQ(pos, s.expected) << s.offset << "/" << s.from;
        ASSERT_EQ(f.GetPosition(), s.expected);
        BYTE buf[16];
        UINT n = f.Read(buf, sizeof buf);
        ULONGLONG avail = s.expected >= kSize ? 0 : std::min<ULONGLONG>(16, kSize - s.expected);
        ASSERT_EQ(n, avail) << "read at " << s.expected;
        for (UINT i = 0; i < n; ++i) ASSERT_EQ(buf[i], Pattern(s.expected + i));
        // Seek back so that the next step's "current" starts 16 after its position.
        f.Seek(s.expected + 16, CFile::begin);
    }
    f.SeekToBegin();
    EXPECT_EQ(f.GetPosition(), 0u);
    EXPECT_EQ(f.SeekToEnd(), kSize);
}

TEST_F(FileTest, SeekBeforeStartThrowsBadSeekAndKeepsPosition) {
    std::string path = Path("seek.bin");
    CFile f(path.c_str(), CFile::modeCreate | CFile::modeReadWrite);
    f.Write("abcdef", 6);
    f.Seek(3, CFile::begin);
    struct { LONGLONG off; UINT from; } bad[] = {{-1, CFile::begin}, {-4, CFile::current}, {-7, CFile::end}, {0, 7}};
    for (auto& b : bad) {
        int cause = -1;
        try {
            f.Seek(b.off, b.from);
        } catch (CFileException* e) {
            cause = e->m_cause;
            e->Delete();
        }
        EXPECT_EQ(cause, CFileException::badSeek) << b.off << "/" << b.from;
        EXPECT_EQ(f.GetPosition(), 3u);
    }
}

TEST_F(FileTest, OpenFailuresReportTheCauseFromTheSystemError) {
    std::string existing = Path("locked.bin");
    WriteRaw(existing, "x");
    CFile holder(existing.c_str(), CFile::modeRead | CFile::shareExclusive);
    struct Case {
        std::string name;
        UINT flags;
        int cause;
        LONG osError;
    } cases[] = {
        {dir_ + "\\missing.bin", CFile::modeRead, CFileException::fileNotFound, ERROR_FILE_NOT_FOUND},
        {dir_ + "\\no\\such\\dir\\x.bin", CFile::modeRead, CFileException::badPath, ERROR_PATH_NOT_FOUND},
        {dir_ + "\\no\\such\\dir\\x.bin", CFile::modeCreate | CFile::modeWrite, CFileException::badPath,
         ERROR_PATH_NOT_FOUND},
        {existing, CFile::modeRead | CFile::shareDenyNone, CFileException::sharingViolation,
         ERROR_SHARING_VIOLATION},
        {dir_, CFile::modeWrite, CFileException::accessDenied, ERROR_ACCESS_DENIED},
    };
    for (auto& c : cases) {
        CFile f;
        CFileException e;
        ASSERT_FALSE(f.Open(c.name.c_str(), c.flags, &e)) << c.name;
        EXPECT_EQ(e.m_cause, c.cause) << c.name;
        EXPECT_EQ(e.m_lOsError, c.osError) << c.name;
        EXPECT_EQ(S(e.m_strFileName), c.name);
        EXPECT_EQ(f.m_hFile, CFile::hFileNull);
        // The same through the opening constructor, as a thrown pointer.
        int thrownCause = -1;
        try {
            CFile g(c.name.c_str(), c.flags);
        } catch (CException* ex) {
            ASSERT_TRUE(ex->IsKindOf(RUNTIME_CLASS(CFileException)));
            thrownCause = static_cast<CFileException*>(ex)->m_cause;
            ex->Delete();
        }
        EXPECT_EQ(thrownCause, c.cause) << c.name;
    }
}

TEST(FileException, SystemErrorsMapToCauses) {
    struct { LONG err; int cause; } rows[] = {
        {NO_ERROR, CFileException::none},
        {ERROR_FILE_NOT_FOUND, CFileException::fileNotFound},
        {ERROR_PATH_NOT_FOUND, CFileException::badPath},
        {ERROR_INVALID_NAME, CFileException::badPath},
        {ERROR_INVALID_DRIVE, CFileException::badPath},
        {ERROR_TOO_MANY_OPEN_FILES, CFileException::tooManyOpenFiles},
        {ERROR_ACCESS_DENIED, CFileException::accessDenied},
        {ERROR_WRITE_PROTECT, CFileException::accessDenied},
        {ERROR_INVALID_HANDLE, CFileException::invalidFile},
        {ERROR_CURRENT_DIRECTORY, CFileException::removeCurrentDir},
        {ERROR_CANNOT_MAKE, CFileException::directoryFull},
        {ERROR_NEGATIVE_SEEK, CFileException::badSeek},
        {ERROR_CRC, CFileException::hardIO},
        {ERROR_WRITE_FAULT, CFileException::hardIO},
        {ERROR_SHARING_VIOLATION, CFileException::sharingViolation},
        {ERROR_LOCK_VIOLATION, CFileException::lockViolation},
        {ERROR_DISK_FULL, CFileException::diskFull},
        {ERROR_HANDLE_DISK_FULL, CFileException::diskFull},
        {ERROR_HANDLE_EOF, CFileException::endOfFile},
        {ERROR_NOT_ENOUGH_MEMORY, CFileException::generic},
        {123456, CFileException::generic},
    };
    for (auto& r : rows) EXPECT_EQ(CFileException::OsErrorToException(r.err), r.cause) << r.err;
}

TEST(FileException, MessageNamesCauseAndFileAndFitsTheBuffer) {
    CFileException e(CFileException::sharingViolation, ERROR_SHARING_VIOLATION, "C:\\data\\x.bin");
    char buf[256];
    UINT help = 99;
    ASSERT_TRUE(e.GetErrorMessage(buf, sizeof buf, &help));
    EXPECT_EQ(help, 0u);
    std::string text = buf;
    EXPECT_NE(text.find("sharing violation"), std::string::npos) << text;
    EXPECT_NE(text.find("C:\\data\\x.bin"), std::string::npos) << text;
    // A small buffer gets a cut, terminated text and nothing beyond it.
    char small[12];
    memset(small, 'Z', sizeof small);
    ASSERT_TRUE(e.GetErrorMessage(small, 8));
    EXPECT_EQ(strlen(small), 7u);
    EXPECT_EQ(std::string(small), text.substr(0, 7));
    EXPECT_EQ(small[8], 'Z');
    EXPECT_FALSE(e.GetErrorMessage(small, 0));
    CFileException unknown(1000);
    ASSERT_TRUE(unknown.GetErrorMessage(buf, sizeof buf));
    EXPECT_GT(strlen(buf), 0u);
}

TEST_F(FileTest, CreateTruncatesUnlessNoTruncate) {
    std::string path = Path("trunc.txt");
    WriteRaw(path, "0123456789");
    {
        CFile f(path.c_str(), CFile::modeCreate | CFile::modeNoTruncate | CFile::modeReadWrite);
        EXPECT_EQ(f.GetLength(), 10u);
        EXPECT_EQ(f.GetPosition(), 0u);
        f.SeekToEnd();
        f.Write("AB", 2);
    }
    EXPECT_EQ(ReadRaw(path), "0123456789AB");
    {
        CFile f(path.c_str(), CFile::modeReadWrite);
        f.SetLength(4);
        EXPECT_EQ(f.GetLength(), 4u);
        EXPECT_EQ(f.GetPosition(), 4u);
        f.Write("Z", 1);
        f.SetLength(8);
    }
    std::string got = ReadRaw(path);
    ASSERT_EQ(got.size(), 8u);
    EXPECT_EQ(got.substr(0, 5), "0123Z");
    {
        CFile f(path.c_str(), CFile::modeCreate | CFile::modeWrite);
        EXPECT_EQ(f.GetLength(), 0u);
    }
    EXPECT_EQ(ReadRaw(path), "");
}

TEST_F(FileTest, ClosedFileThrowsInvalidFile) {
    CFile f;
    char c;
    struct { const char* name; std::function<void()> call; } calls[] = {
        {"Read", [&] { f.Read(&c, 1); }},
        {"Write", [&] { f.Write(&c, 1); }},
        {"Seek", [&] { f.Seek(0, CFile::begin); }},
        {"GetLength", [&] { f.GetLength(); }},
    };
    for (auto& k : calls) {
        int cause = -1;
        try {
            k.call();
        } catch (CFileException* e) {
            cause = e->m_cause;
            e->Delete();
        }
        EXPECT_EQ(cause, CFileException::invalidFile) << k.name;
    }
    f.Close();  // closing a closed file is allowed
    f.Abort();
}

TEST_F(FileTest, WrappedHandleStaysOpenUnlessClosedExplicitly) {
    std::string path = Path("wrap.bin");
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    {
        CFile f(h);
        f.Write("hello", 5);
    }
    DWORD n = 0;
    EXPECT_TRUE(WriteFile(h, "!", 1, &n, NULL)) << "the wrapper closed a handle it did not own";
    {
        CFile f(h);
        CFile* dup = f.Duplicate();
        dup->SeekToBegin();
        char buf[8] = {};
        EXPECT_EQ(dup->Read(buf, sizeof buf), 6u);
        EXPECT_STREQ(buf, "hello!");
        delete dup;
        f.Close();
    }
    EXPECT_FALSE(WriteFile(h, "!", 1, &n, NULL));
}

TEST_F(FileTest, ShortWriteThrowsDiskFull) {
    // A non-blocking pipe takes only what fits in its buffer and reports success.
    HANDLE hRead, hWrite;
    ASSERT_TRUE(CreatePipe(&hRead, &hWrite, NULL, 4096));
    DWORD mode = PIPE_NOWAIT;
    ASSERT_TRUE(SetNamedPipeHandleState(hWrite, &mode, NULL, NULL));
    std::vector<char> big(1 << 20, 'x');
    DWORD probe = 0;
    BOOL ok = WriteFile(hWrite, big.data(), (DWORD)big.size(), &probe, NULL);
    if (!ok || probe == big.size()) {
        CloseHandle(hRead);
        CloseHandle(hWrite);
        GTEST_SKIP() << "this system gives no short write on a full pipe";
    }
    int cause = -1;
    {
        CFile f(hWrite);
        try {
            f.Write(big.data(), (UINT)big.size());
        } catch (CFileException* e) {
            cause = e->m_cause;
            e->Delete();
        }
    }
    EXPECT_EQ(cause, CFileException::diskFull);
    CloseHandle(hRead);
    CloseHandle(hWrite);
}

TEST_F(FileTest, StatusRenameAndRemove) {
    std::string path = Path("status.bin");
    WriteRaw(path, std::string(3000, 'q'));
    CFileStatus st;
    ASSERT_TRUE(CFile::GetStatus(path.c_str(), st));
    EXPECT_EQ(st.m_size, 3000u);
    EXPECT_EQ(st.m_attribute & CFile::directory, 0);
    EXPECT_LT(llabs((long long)(st.m_mtime.GetTime() - time(NULL))), 120);
    EXPECT_STRCASEEQ(st.m_szFullName, path.c_str());

    CFileStatus changed = st;
    changed.m_mtime = CTime(2001, 2, 3, 4, 5, 6);
    changed.m_attribute = CFile::readOnly;
    CFile::SetStatus(path.c_str(), changed);
    CFileStatus again;
    ASSERT_TRUE(CFile::GetStatus(path.c_str(), again));
    EXPECT_EQ(again.m_mtime, changed.m_mtime);
    EXPECT_NE(again.m_attribute & CFile::readOnly, 0);
    {
        CFile f(path.c_str(), CFile::modeRead);
        CFileStatus viaHandle;
        ASSERT_TRUE(f.GetStatus(viaHandle));
        EXPECT_EQ(viaHandle.m_size, 3000u);
        EXPECT_EQ(viaHandle.m_mtime, changed.m_mtime);
    }
    changed.m_attribute = 0;
    CFile::SetStatus(path.c_str(), changed);

    CFileStatus none;
    EXPECT_FALSE(CFile::GetStatus((dir_ + "\\missing").c_str(), none));
    EXPECT_FALSE(CFile::GetStatus((dir_ + "\\*.bin").c_str(), none)) << "a pattern names no file";
    ASSERT_TRUE(CFile::GetStatus(dir_.c_str(), none));
    EXPECT_NE(none.m_attribute & CFile::directory, 0);

    std::string moved = Path("moved.bin");
    CFile::Rename(path.c_str(), moved.c_str());
    EXPECT_EQ(ReadRaw(moved).size(), 3000u);
    int cause = -1;
    try {
        CFile::Rename(path.c_str(), moved.c_str());
    } catch (CFileException* e) {
        cause = e->m_cause;
        EXPECT_EQ(S(e->m_strFileName), path);
        e->Delete();
    }
    EXPECT_EQ(cause, CFileException::fileNotFound);
    CFile::Remove(moved.c_str());
    EXPECT_EQ(ReadRaw(moved), "<missing>");
    cause = -1;
    try {
        CFile::Remove(moved.c_str());
    } catch (CFileException* e) {
        cause = e->m_cause;
        e->Delete();
    }
    EXPECT_EQ(cause, CFileException::fileNotFound);
}

TEST_F(FileTest, NamesOfAnOpenFile) {
    std::string path = Path("report.final.txt");
    CFile f(path.c_str(), CFile::modeCreate | CFile::modeWrite);
    EXPECT_STRCASEEQ(f.GetFilePath(), path.c_str());
    EXPECT_EQ(S(f.GetFileName()), "report.final.txt");
    EXPECT_EQ(S(f.GetFileTitle()), "report.final");
}

// Records every size the memory file asks for.
class RecordingMemFile : public CMemFile {
public:
    explicit RecordingMemFile(UINT grow) : CMemFile(grow) {}
    std::vector<SIZE_T> sizes;

protected:
    BYTE* Alloc(SIZE_T n) override {
        sizes.push_back(n);
        return CMemFile::Alloc(n);
    }
    BYTE* Realloc(BYTE* p, SIZE_T n) override {
        sizes.push_back(n);
        return CMemFile::Realloc(p, n);
    }
};

TEST(MemFile, GrowsInWholeStepsOfTheGrowSize) {
    RecordingMemFile f(1024);
    BYTE zeros[46] = {};
    f.Write(zeros, sizeof zeros);
    for (int i = 0; i < 5000; ++i) {
        BYTE b = Pattern(i);
        f.Write(&b, 1);
    }
    std::vector<SIZE_T> expect = {1024, 2048, 3072, 4096, 5120};
    EXPECT_EQ(f.sizes, expect);
    f.Write(zeros, 0);
    EXPECT_EQ(f.GetLength(), 5046u);
    // One large write takes one step rounded up, not many.
    RecordingMemFile g(1024);
    std::vector<BYTE> big(10000, 1);
    g.Write(big.data(), (UINT)big.size());
    EXPECT_EQ(g.sizes, std::vector<SIZE_T>{10240});
}

TEST(MemFile, ReadingPastTheEndGivesWhatIsThereThenNothing) {
    CMemFile f;
    f.Write("0123456789", 10);
    f.Seek(6, CFile::begin);
    char buf[16] = {};
    EXPECT_EQ(f.Read(buf, sizeof buf), 4u);
    EXPECT_EQ(std::string(buf, 4), "6789");
    EXPECT_EQ(f.Read(buf, sizeof buf), 0u);
    f.Seek(100, CFile::begin);
    EXPECT_EQ(f.Read(buf, sizeof buf), 0u);
    EXPECT_EQ(f.GetLength(), 10u) << "seeking does not make the file longer";
    int cause = -1;
    try {
        f.Seek(-1, CFile::begin);
    } catch (CFileException* e) {
        cause = e->m_cause;
        e->Delete();
    }
    EXPECT_EQ(cause, CFileException::badSeek);
    EXPECT_EQ(f.GetPosition(), 100u);
}

TEST(MemFile, GapsAndExtensionsReadAsZeros) {
    CMemFile f(16);
    // Dirty the memory the gap will reuse: write, then shrink.
    std::vector<BYTE> junk(200, 0xEE);
    f.Write(junk.data(), (UINT)junk.size());
    f.SetLength(4);
    EXPECT_EQ(f.GetPosition(), 4u);
    f.Seek(50, CFile::begin);
    f.Write("X", 1);
    EXPECT_EQ(f.GetLength(), 51u);
    f.SetLength(120);
    std::vector<BYTE> all(120);
    f.SeekToBegin();
    ASSERT_EQ(f.Read(all.data(), 120), 120u);
    for (int i = 0; i < 120; ++i) {
        BYTE want = i < 4 ? 0xEE : (i == 50 ? 'X' : 0);
        ASSERT_EQ(all[i], want) << "byte " << i;
    }
}

TEST(MemFile, DetachHandsOverTheBufferAndTheFileStartsAgain) {
    CMemFile f(1024);
    BYTE header[46] = {};
    f.Write(header, sizeof header);
    f.Write("body", 4);
    ULONGLONG len = f.GetLength();
    BYTE* p = f.Detach();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(len, 50u);
    EXPECT_EQ(memcmp(p + 46, "body", 4), 0);
    free(p);  // the caller frees it with the C runtime
    EXPECT_EQ(f.GetLength(), 0u);
    EXPECT_EQ(f.GetPosition(), 0u);
    EXPECT_EQ(f.Detach(), nullptr);
    f.Write("next", 4);
    BYTE* q = f.Detach();
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(memcmp(q, "next", 4), 0);
    free(q);
}

TEST(MemFile, FixedBufferIsNeverWrittenPastItsEnd) {
    BYTE buf[24];
    memset(buf, '.', sizeof buf);
    CMemFile f(buf, 16);
    EXPECT_EQ(f.GetLength(), 16u) << "a fixed buffer holds its data";
    f.Write("abcdefgh", 8);
    bool thrown = false;
    try {
        f.Write("0123456789", 10);
    } catch (CMemoryException* e) {
        thrown = true;
        e->Delete();
    }
    EXPECT_TRUE(thrown);
    EXPECT_EQ(memcmp(buf, "abcdefgh", 8), 0);
    for (int i = 16; i < 24; ++i) EXPECT_EQ(buf[i], '.') << i;
    f.Close();
    EXPECT_EQ(buf[0], 'a') << "the buffer stays the caller's";

    // With a grow size an attached buffer becomes the file's and may move.
    BYTE* owned = static_cast<BYTE*>(malloc(8));
    CMemFile g;
    g.Attach(owned, 8, 64);
    EXPECT_EQ(g.GetLength(), 0u);
    std::string text(300, 'k');
    g.Write(text.data(), (UINT)text.size());
    EXPECT_EQ(g.GetLength(), 300u);
    EXPECT_EQ(memcmp(g.GetBuffer(), text.data(), 300), 0);
}

TEST(MemFile, WritingItsOwnBytesWhileGrowing) {
    CMemFile f(8);
    f.Write("abcdefgh", 8);
    f.Write(f.GetBuffer(), 8);  // the source moves when the file grows
    f.Write(f.GetBuffer() + 4, 8);
    char buf[24] = {};
    f.SeekToBegin();
    ASSERT_EQ(f.Read(buf, 24), 24u);
    EXPECT_EQ(std::string(buf, 24), "abcdefghabcdefghefghabcd");
}

TEST(MemFile, UnsupportedOperationsThrow) {
    CMemFile f;
    bool thrown = false;
    try {
        f.LockRange(0, 1);
    } catch (CNotSupportedException* e) {
        thrown = true;
        e->Delete();
    }
    EXPECT_TRUE(thrown);
    CFileException e;
    EXPECT_FALSE(f.Open("x", CFile::modeRead, &e));
}

std::vector<std::string> ReadLines(CStdioFile& f) {
    std::vector<std::string> lines;
    CString line;
    while (f.ReadString(line)) lines.push_back(S(line));
    EXPECT_TRUE(line.IsEmpty());
    return lines;
}

TEST_F(FileTest, ReadStringSplitsLinesInTextAndBinaryMode) {
    std::string longLine(1000, 'L');
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"crlf", "one\r\ntwo\r\n", {"one", "two"}},
        {"lf", "one\ntwo\n", {"one", "two"}},
        {"last line without newline", "one\r\ntwo", {"one", "two"}},
        {"empty file", "", {}},
        {"only a newline", "\n", {""}},
        {"blank lines", "a\r\n\r\n\nb", {"a", "", "", "b"}},
        {"long line", longLine + "\r\nend", {longLine, "end"}},
        {"cp1251", "\xCF\xF0\xE8\xE2\xE5\xF2\r\n", {"\xCF\xF0\xE8\xE2\xE5\xF2"}},
        {"cr at a chunk edge", std::string(255, 'c') + "\r\nx", {std::string(255, 'c'), "x"}},
        {"cr after a full chunk", std::string(256, 'c') + "\r\nx", {std::string(256, 'c'), "x"}},
    };
    for (UINT type : {(UINT)CFile::typeText, (UINT)CFile::typeBinary}) {
        for (auto& c : cases) {
            std::string path = Path("lines.txt");
            WriteRaw(path, c.bytes);
            CStdioFile f(path.c_str(), CFile::modeRead | type);
            EXPECT_EQ(ReadLines(f), c.lines) << c.name << (type == CFile::typeText ? " text" : " binary");
            CString after;
            EXPECT_FALSE(f.ReadString(after)) << "stays at the end";
        }
    }
}

TEST_F(FileTest, ReadStringIntoABufferKeepsTheLineEndAndTheBound) {
    std::string path = Path("bounded.txt");
    WriteRaw(path, "abcdefghij\r\nxy\r\n");
    CStdioFile f(path.c_str(), CFile::modeRead | CFile::typeText);
    char buf[8];
    memset(buf, '#', sizeof buf);
    ASSERT_EQ(f.ReadString(buf, 5), buf);
    EXPECT_STREQ(buf, "abcd");
    EXPECT_EQ(buf[5], '#');
    ASSERT_NE(f.ReadString(buf, 8), nullptr);
    EXPECT_STREQ(buf, "efghij\n");
    ASSERT_NE(f.ReadString(buf, 8), nullptr);
    EXPECT_STREQ(buf, "xy\n");
    EXPECT_EQ(f.ReadString(buf, 8), nullptr);
}

TEST_F(FileTest, WriteStringTranslatesLineEndsOnlyInTextMode) {
    std::string text = Path("w_text.txt"), bin = Path("w_bin.txt");
    {
        CStdioFile t(text.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeText);
        t.WriteString("first\nsecond\n");
        t.WriteString("\xC4\xE0");
        CStdioFile b(bin.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeBinary);
        b.WriteString("first\nsecond\n");
        EXPECT_EQ(b.GetLength(), 13u);
    }
    EXPECT_EQ(ReadRaw(text), "first\r\nsecond\r\n\xC4\xE0");
    EXPECT_EQ(ReadRaw(bin), "first\nsecond\n");

    CStdioFile rw(text.c_str(), CFile::modeReadWrite | CFile::typeBinary);
    rw.Seek(-2, CFile::end);
    char tail[3] = {};
    EXPECT_EQ(rw.Read(tail, 2), 2u);
    EXPECT_STREQ(tail, "\xC4\xE0");
    rw.SetLength(5);
    rw.Close();
    EXPECT_EQ(ReadRaw(text), "first");
}

TEST_F(FileTest, StdioOpenFailureAndSharing) {
    CStdioFile f;
    CFileException e;
    std::string missing = dir_ + "\\none.txt";
    EXPECT_FALSE(f.Open(missing.c_str(), CFile::modeRead, &e));
    EXPECT_EQ(e.m_cause, CFileException::fileNotFound);
    EXPECT_EQ(f.m_pStream, nullptr);

    std::string path = Path("shared.txt");
    WriteRaw(path, "abc\n");
    CStdioFile first(path.c_str(), CFile::modeRead | CFile::shareDenyWrite);
    CStdioFile reader;
    EXPECT_TRUE(reader.Open(path.c_str(), CFile::modeRead | CFile::shareDenyWrite));
    CStdioFile writer;
    EXPECT_FALSE(writer.Open(path.c_str(), CFile::modeWrite, &e));
    EXPECT_EQ(e.m_cause, CFileException::sharingViolation);
}

}  // namespace
