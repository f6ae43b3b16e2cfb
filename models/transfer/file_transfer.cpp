/*
 * Moves a package of files between two peers, in a new exchange or in an old one for peers below
 * 2.23. Run takes in an offer; Transfer does the rest, either connecting, offering through Execute
 * and sending the data once accepted, or fetching the data of an offer that Run took in. In the
 * new exchange Pump carries both the list part and the data part and goes on where the receiver's
 * copy ends. Failures travel as exceptions, which Run and Execute turn into m_Status and ResultOf
 * into the result posted to the panel.
 */
#include "transfer/file_transfer.h"

#include "package/file_tree_node.h"
#include "wire/package_format.h"

#include <afx.h>
#include <scoped_handle.h>
#include <afxmt.h>
#include <net_channel.h>
#include <net_exception.h>
#include <net_stream.h>
#include <quarry_paths.h>
#include <quarry_version.h>
#include <sigilon.h>
#include <tessel.h>

#include <time.h>

#include <vector>

#include "peer/channel_deadline.h"
#include "transfer/transfer_panel.h"

namespace {

// The channel's own time-out for the stream items of one step, its old one afterwards.
class SChannelTimeout {
public:
    // The channel must not be NULL and must outlive this object. Its old time-out is read before
    // the body sets the new one.
    SChannelTimeout(SNetChannel* channel, DWORD ms) : m_pChannel(channel), m_Before(channel->GetTimeout()) {
        channel->SetTimeout(ms);
    }
    // Runs while an exception unwinds too, so a failed step also gives the channel its old
    // time-out back.
    ~SChannelTimeout() { m_pChannel->SetTimeout(m_Before); }
    SChannelTimeout(const SChannelTimeout&) = delete;
    SChannelTimeout& operator=(const SChannelTimeout&) = delete;

private:
    SNetChannel* m_pChannel;
    DWORD m_Before;
};

// Least significant byte first: 10 27 00 00 reads as 0x2710, or 10000. The casts come before the
// shifts so that a top byte of 0x80 or more is not shifted into an int's sign bit.
DWORD GetU32(const BYTE* p) { return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24; }
void PutU32(BYTE* p, DWORD v) {
    p[0] = BYTE(v);
    p[1] = BYTE(v >> 8);
    p[2] = BYTE(v >> 16);
    p[3] = BYTE(v >> 24);
}

// Bytes on the wire for count content bytes: every block carries its tag.
ULONGLONG WireBytes(DWORD count) {
    // Rounds up to whole blocks, in 64 bits so that a count near 4 GB cannot wrap. kBlock + 1
    // bytes make two blocks and so cost two tags.
    const ULONGLONG blocks = (ULONGLONG(count) + SFileTransfer::kBlock - 1) / SFileTransfer::kBlock;
    return ULONGLONG(count) + blocks * SFileTransfer::kTagSize;
}

BOOL SeekTo(HANDLE file, DWORD offset) {
    LARGE_INTEGER to;
    // Set through the 64-bit field, an offset of 2 GB or more stays positive.
    to.QuadPart = offset;
    return SetFilePointerEx(file, to, NULL, FILE_BEGIN);
}

BOOL ReadAll(HANDLE file, BYTE* p, DWORD n) {
    DWORD got = 0;
    // ReadFile also succeeds with fewer bytes at the end of the file, so the count is compared as
    // well.
    return ReadFile(file, p, n, &got, NULL) && got == n;
}

BOOL WriteAll(HANDLE file, const BYTE* p, DWORD n) {
    DWORD put = 0;
    // Nothing to write counts as success; PumpReceive gets here with 0 while no whole block has
    // come.
    return n == 0 || (WriteFile(file, p, n, &put, NULL) && put == n);
}

void KBytes(DWORD bytes, char* out) {
    // "%u" of bytes / 1000 + 1, "0" for 0, with ',' every three digits.
    char digits[16];
    if (bytes == 0)
        lstrcpyA(digits, "0");
    else
        wsprintfA(digits, "%u", (unsigned)(bytes / 1000 + 1));
    const int n = lstrlenA(digits);
    int k = 0;
    for (int i = 0; i < n; ++i) {
        // A comma goes in where a multiple of three digits is left. 1234567 bytes give "1235";
        // with n = 4 the comma falls before i = 1, which makes "1,235".
        if (i > 0 && (n - i) % 3 == 0) out[k++] = ',';
        out[k++] = digits[i];
    }
    out[k] = 0;
}

}  // namespace

// ---- CMappedFile

BOOL CMappedFile::Open(LPCSTR path, BOOL write, BOOL openAlways, DWORD bytes) {
    // A file held from before is let go first. FALSE does not mean that nothing is open: when the
    // file is shorter than bytes, m_hFile and m_Size stay set and only the view is missing, which
    // Pump makes use of.
    Close(TRUE);
    m_hFile = CreateFileA(path, GENERIC_READ | (write ? GENERIC_WRITE : 0), FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                          openAlways ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (m_hFile == INVALID_HANDLE_VALUE) return FALSE;
    m_Size = GetFileSize(m_hFile, NULL);
    if (m_Size == INVALID_FILE_SIZE) m_Size = 0;
    // 0xFFFFFFFF asks for the whole file at its present size.
    if (bytes == 0xFFFFFFFF) bytes = m_Size;
    // An empty mapping cannot be made; a file shorter than asked gets no view.
    if (bytes == 0 || m_Size < bytes) return FALSE;
    m_hMapping = CreateFileMappingA(m_hFile, NULL, write ? PAGE_READWRITE : PAGE_READONLY, 0, bytes, NULL);
    if (m_hMapping == NULL) return FALSE;
    m_pView = (BYTE*)MapViewOfFile(m_hMapping, write ? FILE_MAP_ALL_ACCESS : FILE_MAP_READ, 0, 0, 0);
    return m_pView != NULL;
}

// With closeFile FALSE only the view and the mapping go, and m_hFile and m_Size stay usable.
// Windows refuses to shorten a file below a mapping that is still open, so Pump calls this before
// it cuts a package. Calling it twice does no harm, as each member is cleared once released.
void CMappedFile::Close(BOOL closeFile) {
    if (m_pView != NULL) UnmapViewOfFile(m_pView);
    m_pView = NULL;
    if (m_hMapping != NULL) CloseHandle(m_hMapping);
    m_hMapping = NULL;
    if (!closeFile) return;
    if (m_hFile != INVALID_HANDLE_VALUE) CloseHandle(m_hFile);
    m_hFile = INVALID_HANDLE_VALUE;
    m_Size = 0;
}

// ---- SPackageHeader

SPackageHeader SPackageHeader::From(const BYTE* b) {
    SPackageHeader h;
    h.magic = GetU32(b);
    h.zero = GetU32(b + 4);
    h.total = GetU32(b + 8);
    h.zipOffset = GetU32(b + 12);
    return h;
}

void SPackageHeader::To(BYTE* b) const {
    PutU32(b, magic);
    PutU32(b + 4, zero);
    PutU32(b + 8, total);
    PutU32(b + 12, zipOffset);
}

// Callers subtract on the strength of this: zipOffset <= total keeps total - zipOffset from
// wrapping, and zipOffset >= 16 puts the header itself inside the list part. Whether total matches
// the real file size is for the caller to compare.
BOOL SPackageHeader::IsSound() const {
    return magic == kMagic && zero == 0 && zipOffset >= 16 && zipOffset <= total &&
           zipOffset <= SFileTransfer::kMaxListPart;
}

// ---- SFileTransfer

SFileTransfer::SFileTransfer(SNetChannel* channel, CryptoKey* sendKey, CryptoKey* receiveKey, DWORD uid, HWND owner,
                             DWORD extra)
    : SPeerRequest(channel, sendKey, receiveKey, uid, owner, extra), m_bNewProtocol(FALSE), m_Total(0),
      m_pPanel(NULL), m_pTree(NULL), m_BlocksSent(0), m_LastOffset(0), m_LastCount(0) {
    for (DWORD& e : m_MethodEnable) e = 1;
    memset(m_TransferId, 0, sizeof m_TransferId);
}

SFileTransfer::SFileTransfer(DWORD uid, LPCSTR text, HWND owner)
    : SPeerRequest(uid, text, owner), m_bNewProtocol(FALSE), m_Total(0), m_pPanel(NULL), m_pTree(NULL),
      m_BlocksSent(0), m_LastOffset(0), m_LastCount(0) {
    for (DWORD& e : m_MethodEnable) e = 1;
    memset(m_TransferId, 0, sizeof m_TransferId);
}

SFileTransfer::~SFileTransfer() { SetTree(NULL); }

// Takes ownership of tree and frees the one held before; setting the same tree again keeps it.
void SFileTransfer::SetTree(SFileTreeNode* tree) {
    if (m_pTree != NULL && m_pTree != tree) DeleteTree(m_pTree);
    m_pTree = tree;
}

CString SFileTransfer::GetTempName(int type) const {
    return GetFtpFileName(m_TransferId, type, !m_bOutgoing, m_Uid);
}

void SFileTransfer::CheckPeerVersion() {
    const DWORD major = UnpackVerInfo(m_PeerVersion, 0);
    const DWORD minor = UnpackVerInfo(m_PeerVersion, 1);
    // 2.22 is old, while 2.23 and 3.0 are new; the minor number counts only when the major one is
    // 2.
    m_bNewProtocol = major > 2 || (major == 2 && minor >= 23);
}

DWORD SFileTransfer::ResultOfNetError(int code) {
    if (code == NET_CANCELLED) return RESULT_CANCELLED;
    if (code == NET_BROKEN || code == NET_UNREACHABLE) return RESULT_BROKEN;
    return RESULT_NET_ERROR;
}

void SFileTransfer::DeleteTempPackage() { DeleteFileA(GetTempName(0)); }

// For uid 1234 the pattern is folder\1234_*_0_i.vtp. except is a bare file name, compared without
// regard to case, and keeps a transfer's own package out of the count. When the search finds
// nothing the result is 0.
int SFileTransfer::CountWaiting(LPCSTR folder, DWORD uid, LPCSTR except) {
    CString pattern;
    pattern.Format("%s\\%lu_*_0_i.vtp", folder, (unsigned long)uid);
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(pattern, &fd);
    if (h == INVALID_HANDLE_VALUE) return 0;
    int n = 0;
    do {
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        if (except != NULL && lstrcmpiA(fd.cFileName, except) == 0) continue;
        ++n;
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    return n;
}

// Makes the package as an empty file, so that later offers count it, and accepts it only while
// fewer than kMaxWaitingPerSender others of this sender lie in the same folder. FALSE also comes
// back for a path without a folder and for a file that cannot be made.
BOOL SFileTransfer::ClaimWorkingPackage(const CString& path, DWORD uid) {
    const int slash = path.ReverseFind('\\');
    if (slash <= 0) return FALSE;
    // Counted and made in one step: offers arriving together each see the
    // packages the others made.
    static CCriticalSection* lock = new CCriticalSection;
    CSingleLock hold(lock, TRUE);
    ScopedHandle h(CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, NULL));
    // A package that is there already is this transfer's own (a resume): kept either way.
    const BOOL made = h.IsValid();
    if (!made && GetLastError() != ERROR_FILE_EXISTS) return FALSE;
    // Closed before DeleteFileA below: this handle does not share deletion, so the delete would
    // fail while it is open.
    h.Reset();
    if (CountWaiting(path.Left(slash), uid, (LPCSTR)path + slash + 1) < kMaxWaitingPerSender) return TRUE;
    if (made) DeleteFileA(path);
    return FALSE;
}

// Execute posts the completion itself unless a CProtExcept gets out of it. That one is caught
// here, deleted because it is thrown by pointer, and followed by the completion Execute did not
// reach, so the owner still hears of the end.
void SFileTransfer::Run() {
    if (m_bOutgoing) return;   // the page drives the sending side
    try {
        Execute();
    } catch (CProtExcept* e) {
        delete e;
        m_Status = TX_EXCEPTION;
        if (m_pChannel != NULL) m_pChannel->Close();
        PostCompletion((LPARAM)this);
    }
}

// Called by Run to receive and by TransferSend to send. Network and file errors end in here as
// m_Status, so a sending caller has to look at m_bCancelled and m_Status afterwards; a CProtExcept
// passes through to the caller.
void SFileTransfer::Execute() {
    CheckPeerVersion();
    if (m_pChannel == NULL) {
        m_Status = TX_BROKEN;
        if (!m_bOutgoing) PostCompletion((LPARAM)this);
        return;
    }
    // Receiving, the offer and its list part end within one deadline,
    // however slowly the sender trickles them.
    SChannelDeadline whole;
    if (!m_bOutgoing) {
        whole.Arm(m_pChannel, OfferDeadline());
        if (!whole.Armed()) {
            m_Status = TX_ERROR;
            m_pChannel->Close();
            PostCompletion((LPARAM)this);
            return;
        }
    }
    try {
        SChannelTimeout bound(m_pChannel, kIoTimeout);
        RC4Stream s(m_pChannel, m_pSendKey, m_pReceiveKey);
        s.SetTextLimit(64 * 1024);
        if (m_bNewProtocol)
            ExecuteNew(s);
        else
            ExecuteOld(s);
    } catch (NetException& e) {
        SetStatusFrom(e);
        // There is no return here: control goes on to the deadline check below, which replaces
        // TX_ERROR with TX_TIMEOUT when the channel was cancelled though the transfer was not.
        if (!m_bCancelled) m_Status = TX_ERROR;
    } catch (CFileException* e) {
        e->Delete();
        m_Status = TX_EXCEPTION;
        // The sender waits for an answer that will not come: it learns from the closed connection.
        if (m_pChannel != NULL) m_pChannel->Close();
        if (!m_bOutgoing) PostCompletion((LPARAM)this);
        return;
    }
    whole.Disarm();
    if (!m_bOutgoing && !m_bCancelled && m_pChannel->IsCancelled()) {
        // The deadline ended it: the sender learns from the closed connection.
        m_Status = TX_TIMEOUT;
        m_pChannel->Close();
    }
    // The sender's completion carries the peer's answer, the receiver's carries the request
    // itself.
    PostCompletion(m_bOutgoing ? (LPARAM)m_Answer : (LPARAM)this);
}

DWORD SFileTransfer::OfferDeadline() {
    unsigned long ms = 0;
    // A stored value outside the limits is not moved to the nearest one: it is ignored and
    // kOfferDeadline is used, just as when nothing is stored.
    if (!ReadKey("Prefs", "OfferDeadline", ms, REGROOT_PRODUCT_CU) || ms < kMinOfferDeadline ||
        ms > kMaxOfferDeadline)
        return kOfferDeadline;
    return DWORD(ms);
}

// Both halves must keep the fields in the same order: text, time, 16-byte id, list part. The
// sender puts the request word in front; the receiving half starts at the text, so that word must
// have been read already.
void SFileTransfer::ExecuteNew(RC4Stream& s) {
    if (m_bOutgoing) {
        s << (WORD)REQ_FILE_TRANSFER << m_strText << (DWORD)m_Time;
        s.Write(m_TransferId, 16, kIoTimeout);
        Pump(TRUE, TRUE, m_pPanel);
        // The answer waits for a person, but not for ever.
        BYTE a[4];
        s.Read(a, 4, kAnswerWaitTimeout);
        m_Answer = GetU32(a);
        return;
    }
    DWORD time = 0;
    s >> m_strText >> time;
    m_Time = time;
    s.Read(m_TransferId, 16, kIoTimeout);
    // The path is built from m_TransferId, so this has to follow the read of the id.
    CString own = GetTempName(0);
    if (!ClaimWorkingPackage(own, m_Uid)) {
        m_Status = TX_REFUSED;
        m_pChannel->Close();
        return;
    }
    Pump(FALSE, TRUE, NULL);
    if (!LoadReceivedTree()) AfxThrowFileException(CFileException::invalidFile, -1, own);
}

void SFileTransfer::ExecuteOld(RC4Stream& s) {
    if (m_bOutgoing) {
        CMappedFile f;
        if (!f.Open(GetTempName(0), FALSE, FALSE, 16)) throw new CProtExcept(CProtExcept::kLocalFile);
        SPackageHeader h = SPackageHeader::From(f.m_pView);
        if (!h.IsSound() || h.total != f.m_Size) throw new CProtExcept(CProtExcept::kLocalFile);
        // An old peer gets no tree. It is offered the zip part alone, as a single file named after
        // the local date and the time in seconds, and SendOld later sends just these bytes.
        m_Total = h.total - h.zipOffset;
        f.Close(TRUE);
        char day[16];
        time_t now = time(NULL);
        strftime(day, sizeof day, "%y_%m_%d_", localtime(&now));
        CString zipName;
        zipName.Format("Files_at_%s%ld.zip", day, (long)now);
        s << (WORD)REQ_FILE_TRANSFER << (WORD)1 << zipName << (DWORD)m_Total << m_strText << (DWORD)m_Time;
        if (m_pPanel != NULL) m_pPanel->SetStatusText("Waiting for reply");
        BYTE a[4];
        s.Read(a, 4, kAnswerWaitTimeout);
        m_Answer = GetU32(a);
        return;
    }
    SetTree(NewOldTreeRoot());
    m_Total = 0;
    WORD n = 0;
    s >> n;
    if (n > kMaxOldFiles) throw new CProtExcept(CProtExcept::kProtocol);
    // Names get a limit of their own; the 64 KB limit returns below for the message text, which
    // comes from the same stream.
    s.SetTextLimit(kMaxNameLength);
    for (WORD i = 0; i < n; ++i) {
        CString name;
        DWORD size = 0;
        s >> name >> size;
        m_Total += size;
        // Names are checked as a package's names are; sizes are u32 and so is their sum.
        if (!IsAcceptableName(name) || m_Total > 0xFFFFFFFFull || !AddOldFileNode(name, size))
            throw new CProtExcept(CProtExcept::kProtocol);
    }
    s.SetTextLimit(64 * 1024);
    DWORD time = 0;
    s >> m_strText >> time;
    m_Time = time;
}

void SFileTransfer::SendAnswer() {
    // The base call has to come first, since nothing can reach the sender once the channel is
    // closed below.
    SPeerRequest::SendAnswer();
    if (m_Answer != 0 || m_bOutgoing) return;
    // Declined: nothing more comes, and nothing of it is kept.
    DeleteTempPackage();
    if (m_pChannel != NULL) m_pChannel->Close();
}

// ---- the parts

void SFileTransfer::Pump(BOOL send, BOOL listPart, ITransferPanel* panel) {
    // The sender writes its 16-byte header, the receiver replies with an offset and a count, and
    // the blocks follow. Offsets count from the start of the package in both parts. With zipOffset
    // 1000 and total 5000, a receiver holding 3000 bytes asks in the data part for 2000 bytes from
    // 3000 and shows 2000 of 4000 as done; in the list part it asks for 0 bytes from 1000.
    RC4Stream s(m_pChannel, m_pSendKey, m_pReceiveKey);
    const CString path = GetTempName(0);
    CMappedFile f;
    // The result is left aside and the members are tested instead: a receiver may rightly start
    // with a new file, which has a handle but is too short for a view.
    f.Open(path, !send, TRUE, 16);
    SPackageHeader h;
    DWORD offset = 0, count = 0;
    BYTE range[8];
    if (send) {
        if (f.m_pView == NULL) throw new CProtExcept(CProtExcept::kLocalFile);
        h = SPackageHeader::From(f.m_pView);
        if (!h.IsSound() || h.total != f.m_Size) throw new CProtExcept(CProtExcept::kLocalFile);
        s.Write(f.m_pView, 16, kIoTimeout);
        s.Read(range, 8, kIoTimeout);
        offset = GetU32(range);
        count = GetU32(range + 4);
        // The range must lie inside the part being sent.
        const ULONGLONG end = ULONGLONG(offset) + count;
        // end is a 64-bit sum, so offset 0xFFFFFFFF with count 2 does not wrap to 1 and pass.
        const BOOL inside = listPart ? end <= h.zipOffset : h.zipOffset <= offset && end <= h.total;
        if (!inside) throw new CProtExcept(CProtExcept::kProtocol);
    } else {
        if (f.m_hFile == INVALID_HANDLE_VALUE) throw new CProtExcept(CProtExcept::kLocalFile);
        BYTE theirs[16];
        s.Read(theirs, 16, kIoTimeout);
        h = SPackageHeader::From(theirs);
        // A package held here must be the one the sender has, in either
        // part: a stale one is dropped and fetched again from the start.
        const BOOL foreign = !h.IsSound() || (f.m_pView != NULL && memcmp(f.m_pView, theirs, 16) != 0) ||
                             (!listPart && (f.m_pView == NULL || h.zipOffset > f.m_Size));
        // This attempt ends with the file gone; starting from 0 takes another one. The data part
        // also needs the whole list part on disk, because its bytes are added behind it.
        if (foreign) {
            f.Close(TRUE);
            DeleteFileA(path);
            throw new CProtExcept(CProtExcept::kProtocol);
        }
        // The data part can be no bigger than the accepted tree's files and
        // their zip records: a sender announcing more would fill the disk
        // before the extraction refuses it.
        if (!listPart && m_pTree != NULL &&
            ULONGLONG(h.total - h.zipOffset) >
                package_format::MaxZipPart(m_pTree->m_dwTotalSize,
                                           size_t(m_pTree->m_dwFileCount) + m_pTree->m_dwFolderCount)) {
            f.Close(TRUE);
            DeleteFileA(path);
            throw new CProtExcept(CProtExcept::kProtocol);
        }
        // Only the list part gets here without a view, as the data part was turned away above.
        if (f.m_pView == NULL) {
            offset = 0;
            count = h.zipOffset;
            // A few bytes of an earlier header are written over from the start.
            SeekTo(f.m_hFile, 0);
            SetEndOfFile(f.m_hFile);
        } else {
            // A package held here that already reaches the part's end asks
            // for nothing, at the end: the range stays inside the part.
            const DWORD limit = listPart ? h.zipOffset : h.total;
            offset = f.m_Size < limit ? f.m_Size : limit;
            count = limit - offset;
            if (!listPart && f.m_Size > h.total) {
                // Past the end of the package: what is beyond it is no part of it.
                f.Close(FALSE);
                SeekTo(f.m_hFile, h.total);
                SetEndOfFile(f.m_hFile);
            }
        }
        PutU32(range, offset);
        PutU32(range + 4, count);
        s.Write(range, 8, kIoTimeout);
    }
    m_LastOffset = offset;
    m_LastCount = count;
    const DWORD partSize = listPart ? h.zipOffset : h.total - h.zipOffset;
    // Progress counts within the part: the data part's range starts at the zip offset.
    const DWORD done = offset - (listPart ? 0 : h.zipOffset);
    // A part that goes on where an earlier attempt stopped says so on every line.
    const BOOL resumed = !listPart && done > 0;
    LPCSTR prefix = !send ? (resumed ? "Receiving files (resumed): " : "Receiving files: ")
                          : listPart ? "Sending file list: " : resumed ? "Resuming files: " : "Sending files: ";
    if (panel != NULL) {
        panel->SetStatusText(prefix);
        panel->SetProgressRange(partSize);
        panel->SetProgressPos(done);
    }
    // h holds a copy of the header, so the view can go. From here on the pumps use the handle and
    // its file position, which SeekTo sets to the start of the range.
    f.Close(FALSE);
    if (!SeekTo(f.m_hFile, offset)) throw new CProtExcept(CProtExcept::kLocalFile);
    STransferProgress progress = {GetTickCount(), done, count, partSize};
    if (send)
        PumpSend(s, f.m_hFile, count, progress, panel, prefix);
    else
        PumpReceive(s, f.m_hFile, count, progress, panel, prefix);
    if (panel != NULL) {
        panel->SetProgressRange(0);
        if (send && listPart) panel->SetStatusText("Waiting for reply...");
    }
}

// Fills the window without waiting and reads acknowledgements only when no further block may go
// out. The loop ends when everything read has also been acknowledged, so returning means the
// receiver has written the whole range.
void SFileTransfer::PumpSend(RC4Stream& s, HANDLE file, DWORD count, STransferProgress& progress,
                             ITransferPanel* panel, LPCSTR prefix) {
    std::vector<BYTE> buffer(kBlocksPerWrite * (kBlock + kTagSize));
    DWORD remaining = count;   // not yet read from the file
    DWORD unacked = 0;         // sent, not yet acknowledged
    while (remaining > 0 || unacked > 0) {
        DWORD used = 0;
        for (DWORD b = 0; b < kBlocksPerWrite && remaining > 0; ++b) {
            const DWORD n = remaining < kBlock ? remaining : kBlock;
            // unacked counts content bytes without their tags, as the acknowledgements do. kWindow
            // must hold at least one block, or the loop would wait for an acknowledgement of
            // nothing.
            if (unacked + n > kWindow) break;
            BYTE* p = buffer.data() + used;
            if (!ReadAll(file, p, n)) throw new CProtExcept(CProtExcept::kLocalFile);
            // The tag is made over the encrypted bytes and placed right behind them. PumpReceive
            // checks and decrypts with its m_pSendKey what is encrypted here with m_pReceiveKey,
            // so the choice of key must change on both sides together.
            if (!SCrypto::Encrypt(m_pReceiveKey, p, n, 0) || !SCrypto::MakeTag(m_pReceiveKey, p, n, p + n))
                throw NetException(NET_BROKEN);
            used += n + kTagSize;
            remaining -= n;
            unacked += n;
            ++m_BlocksSent;
        }
        if (used > 0) {
            // The blocks go straight to the channel, being encrypted already, while the
            // acknowledgements come back through the stream.
            m_pChannel->Write(buffer.data(), used, kIoTimeout);
            continue;
        }
        // The window is full, or everything is out: wait for acknowledgements.
        BYTE a[4];
        s.Read(a, 4, kIoTimeout);
        const DWORD ack = GetU32(a);
        // An acknowledgement larger than what is outstanding would wrap unacked round to a huge
        // value.
        if (ack > unacked) throw new CProtExcept(CProtExcept::kProtocol);
        unacked -= ack;
        if (ack > 0) UpdateProgress(panel, progress, ack, prefix);
    }
}

// Both sides cut the range into blocks from its first byte, so a resume at any offset still meets
// the same boundaries. At the top of the loop the buffer holds less than one block with its tag,
// which leaves room to read and keeps wireLeft above 0.
void SFileTransfer::PumpReceive(RC4Stream& s, HANDLE file, DWORD count, STransferProgress& progress,
                                ITransferPanel* panel, LPCSTR prefix) {
    std::vector<BYTE> buffer(kBlocksPerRead * (kBlock + kTagSize));
    DWORD remaining = count;   // not yet checked
    DWORD have = 0;            // bytes in the buffer, from a block boundary on
    while (remaining > 0) {
        // Never more than the part still holds: what follows it is the stream's.
        const ULONGLONG wireLeft = WireBytes(remaining) - have;
        const DWORD space = DWORD(buffer.size()) - have;
        const DWORD want = wireLeft < space ? DWORD(wireLeft) : space;
        have += m_pChannel->ReadSome(buffer.data() + have, want, kIoTimeout);
        DWORD pos = 0, out = 0, left = remaining;
        BOOL bad = FALSE;
        for (;;) {
            const DWORD n = left < kBlock ? left : kBlock;
            if (n == 0 || have - pos < n + kTagSize) break;
            BYTE* p = buffer.data() + pos;
            // The tag covers the encrypted bytes, so it has to be checked before Decrypt changes
            // them in place.
            if (!SCrypto::CheckTag(m_pSendKey, p, n, p + n) || !SCrypto::Decrypt(m_pSendKey, p, n, 0)) {
                bad = TRUE;
                break;
            }
            // Closes the gaps the tags leave: the second block moves from kBlock + kTagSize to
            // kBlock. out never passes pos, so bytes not yet checked are not overwritten.
            memmove(buffer.data() + out, p, n);
            out += n;
            pos += n + kTagSize;
            left -= n;
        }
        // Only checked bytes reach the package, and only they are acknowledged.
        if (!WriteAll(file, buffer.data(), out)) throw new CProtExcept(CProtExcept::kLocalFile);
        // Thrown only after the write above, so the good blocks before the bad one stay in the
        // package and a later resume starts behind them.
        if (bad) throw NetException(NET_BROKEN);
        memmove(buffer.data(), buffer.data() + pos, have - pos);
        have -= pos;
        remaining -= out;
        // Only part of a block has come so far; there is nothing to acknowledge yet.
        if (out == 0) continue;
        s.Write(&out, 4, kIoTimeout);
        UpdateProgress(panel, progress, out, prefix);
    }
}

// The rate covers only the bytes since the previous call, so it follows the present speed and not
// the average. The counters move on even without a panel.
void SFileTransfer::UpdateProgress(ITransferPanel* panel, STransferProgress& progress, DWORD bytes,
                                   LPCSTR prefix) {
    progress.position += bytes;
    progress.remaining = bytes > progress.remaining ? 0 : progress.remaining - bytes;
    const DWORD now = GetTickCount();
    // Unsigned subtraction stays right when the tick count wraps round to 0. Two calls within one
    // tick give 0, raised to 1 ms to avoid a division by zero.
    DWORD elapsed = now - progress.lastTick;
    if (elapsed == 0) elapsed = 1;
    progress.lastTick = now;
    double rate = double(bytes) / double(elapsed);
    if (rate == 0.0) rate = 1.0;
    // Bytes per millisecond are also thousands of bytes per second, so the rate is shown as it is.
    // 50,000 bytes in 100 ms give 500.0 KB/sec; with 90,000,000 bytes left that is 180 s, shown as
    // 3m. Units are cut downwards: 119 s shows as 1m, while 60 s stays 60s.
    DWORD left = DWORD(double(progress.remaining) / (rate * 1000.0));
    LPCSTR unit = "s";
    if (left > 3600) {
        left /= 3600;
        unit = "h";
    } else if (left > 60) {
        left /= 60;
        unit = "m";
    }
    if (panel == NULL) return;
    panel->SetProgressPos(progress.position);
    char pos[24], range[24];
    KBytes(progress.position, pos);
    KBytes(progress.range, range);
    CString line;
    line.Format("%s %s of %s KB at %.1f KB/sec; %u%s remain", prefix, pos, range, rate, (unsigned)left, unit);
    panel->SetStatusText(line);
}

// ---- the whole exchange

DWORD SFileTransfer::ResultOf(const std::function<void()>& step) {
    // The exceptions thrown by pointer are freed here. Since the last handler takes whatever is
    // left, a failed step still lets Transfer go on to post its result.
    try {
        step();
    } catch (CProtExcept* e) {
        const DWORD result = e->m_Reason == CProtExcept::kPeerBrokeOff ? RESULT_BROKEN : RESULT_PROTOCOL;
        delete e;
        return result;
    } catch (CFileException* e) {
        e->Delete();
        return RESULT_FILE_ERROR;
    } catch (NetException& e) {
        return ResultOfNetError(e.GetCode());
    } catch (...) {
        return RESULT_OTHER;
    }
    return RESULT_DONE;
}

// FALSE means only that there is no panel or no window to report to, and nothing was started.
// Otherwise the return is TRUE even for a failed transfer, and the outcome is the wParam of
// WM_TRANSFER_DONE.
BOOL SFileTransfer::Transfer(BOOL send, ITransferPanel* panel) {
    if (panel == NULL || panel->GetDoneWindow() == NULL) return FALSE;
    m_pPanel = panel;
    DWORD result = ResultOf([&] {
        if (send)
            TransferSend(panel);
        else
            TransferReceive(panel);
    });
    // A declined offer ends TransferSend without an exception, so it is told from success by
    // m_Status.
    if (result == RESULT_DONE && send && m_Status == TX_REFUSED) result = RESULT_DECLINED;
    // Asked for again, because the window may have gone while the transfer ran.
    HWND wnd = panel->GetDoneWindow();
    if (wnd != NULL && IsWindow(wnd)) PostMessageA(wnd, WM_TRANSFER_DONE, result, 0);
    return TRUE;
}

void SFileTransfer::TransferSend(ITransferPanel* panel) {
    if (!panel->PrepareSend(this)) AfxThrowFileException(CFileException::generic);
    if (!ConnectPeer(TRUE, m_MethodEnable)) throw NetException(NET_BROKEN);
    CheckPeerVersion();
    Execute();
    // Execute keeps network and file errors to itself, so they are raised again here for ResultOf.
    // Cancelling is tested first, or it would be reported as a broken connection.
    if (m_bCancelled) throw NetException(NET_CANCELLED);
    if (m_Status != TX_OK) throw NetException(NET_BROKEN);
    if (m_Answer == 0) {
        m_Status = TX_REFUSED;   // declined: no data part
        return;
    }
    // Execute put the old time-out back when it returned, so the data part sets its own.
    SChannelTimeout bound(m_pChannel, kIoTimeout);
    if (m_bNewProtocol)
        Pump(TRUE, FALSE, panel);
    else
        SendOld(panel);
}

// Relies on Run having taken in the offer, since m_bNewProtocol is set there and picks the
// exchange.
void SFileTransfer::TransferReceive(ITransferPanel* panel) {
    // No folder is made for a transfer that cannot come.
    if (m_pChannel == NULL) throw NetException(NET_BROKEN);
    const CString folder = panel->GetReceiveFolder();
    // Without a folder the files would land in the drive's root.
    if (folder.IsEmpty()) AfxThrowFileException(CFileException::badPath);
    m_strDestination = folder;
    if (m_strDestination.Right(1) != "\\") m_strDestination += "\\";
    if (m_pChannel == NULL) throw NetException(NET_BROKEN);
    SChannelTimeout bound(m_pChannel, kIoTimeout);
    if (!m_bNewProtocol) {
        ReceiveOld(panel);
        return;
    }
    // When this throws on a lost connection, the package stays on disk with the bytes received so
    // far, for a later attempt to go on from. Once the part is whole, the package is deleted
    // whether or not the extraction worked.
    Pump(FALSE, FALSE, panel);
    const BOOL ok = ExtractReceived(panel);
    DeleteTempPackage();
    if (!ok) AfxThrowFileException(CFileException::generic);
}

// ---- the old exchange

int SFileTransfer::SendOld(ITransferPanel* panel) {
    // Each block goes out as its size, its bytes and a 6; a size of 0 followed by a 4 ends the
    // file. For kOldBlock + 10 bytes that is kOldBlock, bytes, 6, then 10, bytes, 6, then 0, 4.
    // ReceiveOld answers with a 2, and the closing 0 lets it go on to its next file.
    CMappedFile f;
    if (!f.Open(GetTempName(0), FALSE, FALSE, 16)) throw new CProtExcept(CProtExcept::kLocalFile);
    SPackageHeader h = SPackageHeader::From(f.m_pView);
    if (!h.IsSound() || h.total != f.m_Size) throw new CProtExcept(CProtExcept::kLocalFile);
    f.Close(FALSE);
    if (!SeekTo(f.m_hFile, h.zipOffset)) throw new CProtExcept(CProtExcept::kLocalFile);
    DWORD remaining = h.total - h.zipOffset;
    if (panel != NULL) {
        panel->SetProgressRange(remaining);
        panel->SetStatusText("Sending files");
    }
    RC4Stream s(m_pChannel, m_pSendKey, m_pReceiveKey);
    DWORD ready = 0;
    // Takes in the 7 and the 0 that ReceiveOld writes before each file; their values are not
    // looked at.
    s >> ready >> ready;
    SIpChannel* ip = dynamic_cast<SIpChannel*>(m_pChannel);
    DWORD position = 0;
    BYTE block[kOldBlock];
    for (;;) {
        const DWORD n = remaining < kOldBlock ? remaining : kOldBlock;
        // The receiver writes nothing while blocks come, unless it breaks off.
        if (n > 0 && ip != NULL) {
            fd_set r;
            FD_ZERO(&r);
            FD_SET(ip->GetSocket(), &r);
            timeval zero = {0, 0};
            // The zero time-out makes this a poll. Code 5 is answered with 3 and code 0 with 1,
            // and whatever the code, the sending ends here. On a channel that is not an SIpChannel
            // the check is left out.
            if (select(0, &r, NULL, NULL, &zero) > 0) {
                DWORD code = 0;
                s >> code;
                if (code == 5) s << (DWORD)3;
                if (code == 0) s << (DWORD)1;
                throw new CProtExcept(CProtExcept::kPeerBrokeOff);
            }
        }
        s << n;
        if (n == 0) break;
        if (!ReadAll(f.m_hFile, block, n)) throw new CProtExcept(CProtExcept::kLocalFile);
        s.Write(block, n, kIoTimeout);
        position += n;
        if (panel != NULL) panel->SetProgressPos(position);
        s << (DWORD)6;
        remaining -= n;
    }
    DWORD x = 0;
    s << (DWORD)4;
    s >> x;
    s << (DWORD)0;
    return 1;
}

int SFileTransfer::ReceiveOld(ITransferPanel* panel) {
    // The cast loses nothing, as ExecuteOld refuses an offer whose sizes add up to more than 32
    // bits hold.
    if (panel != NULL) panel->SetProgressRange(DWORD(m_Total));
    RC4Stream s(m_pChannel, m_pSendKey, m_pReceiveKey);
    DWORD position = 0;
    int count = 0;
    for (const auto& file : m_OldFiles) {
        ++count;
        const CString& name = file.first;
        const DWORD announced = file.second;
        CString target = m_strDestination + name;
        const int dot = name.Find('.');
        // Looks for a free name by putting a number before the first dot: notes.tar.gz becomes
        // notes_001.tar.gz, then notes_002.tar.gz, and a name without a dot gets the number at its
        // end.
        for (int k = 1; k <= 999 && GetFileAttributesA(target) != INVALID_FILE_ATTRIBUTES; ++k) {
            CString suffix;
            suffix.Format("_%.3d", k);
            target = m_strDestination + (dot < 0 ? name + suffix : name.Left(dot) + suffix + name.Mid(dot));
        }
        if (target.GetLength() >= MAX_PATH) throw new CProtExcept(CProtExcept::kProtocol);
        ScopedHandle out;
        if (GetFileAttributesA(target) == INVALID_FILE_ATTRIBUTES) {
            // CREATE_NEW fails if a file of that name has appeared since the test above, so an
            // existing file is not overwritten.
            out.Reset(CreateFileA(target, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL));
            if (!out.IsValid()) throw new CProtExcept(CProtExcept::kLocalFile);
        }
        s << (DWORD)7 << (DWORD)0;
        DWORD written = 0;
        BOOL more = TRUE;
        BYTE block[kOldBlock];
        for (;;) {
            DWORD n = 0;
            s >> n;
            // No block past the usual size, no file past its announced size.
            if (n > kOldBlock || ULONGLONG(written) + n > announced) throw new CProtExcept(CProtExcept::kProtocol);
            if (n > 0) {
                s.Read(block, n, kIoTimeout);
                // out is still empty when the numbered names were taken up to 999; the first block
                // with bytes then ends the transfer.
                if (!out.IsValid() || !WriteAll(out.Get(), block, n))
                    throw new CProtExcept(CProtExcept::kLocalFile);
                written += n;
                position += n;
                if (panel != NULL) panel->SetProgressPos(position);
            }
            DWORD code = 0;
            s >> code;
            if (code == 6) continue;
            if (code != 4) throw new CProtExcept(CProtExcept::kProtocol);
            DWORD x = 0;
            s << (DWORD)2;
            s >> x;
            // A reply other than 0 ends the loop before the files still on the list.
            more = x == 0;
            break;
        }
        if (!more) break;
    }
    return count;
}
