// The archive's request through the server session (code 64), and the
// server's notice about a stored file (push 65).
#pragma once

#include "archive/archive_request.h"
#include "manager/archive_notice.h"
#include "transaction/incoming_request.h"
#include "transaction/server_request.h"

class SIncomingFactory;

class SArchiveTransaction : public SServerRequest {
public:
    // To the server (uid 1), completing to owner with 0x440; owns request.
    SArchiveTransaction(HWND owner, SArchiveRequest* request);
    ~SArchiveTransaction() override;

    WORD GetCode() const override { return REQ_ARCHIVE; }
    // Queues the request as it now stands. A finished transaction may be
    // started again (the chunk loop changes the kind in between); one still
    // queued is not: the call does nothing and returns FALSE.
    void Start() override;
    BOOL StartIfIdle();
    BOOL IsQueued() const { return m_Sequence != 0xFFFFFFFF; }

    SArchiveRequest* Request() const { return m_pRequest; }

    // The session's callbacks: a failure of Serialize or ParseReply becomes
    // the status (the reply's own status, or 2).
    static void Writer(CFile* file, void* self, WORD* flags);
    static BOOL Reader(CFile* file, void* self);

private:
    SArchiveRequest* m_pRequest;
};

class SArchiveNotify : public SIncomingRequest, public IArchiveNotice {
public:
    SArchiveNotify(SNetChannel* channel, CryptoKey* sendKey, CryptoKey* receiveKey, DWORD uid, HWND owner);
    ~SArchiveNotify() override;

    WORD GetCode() const override { return REQ_ARCHIVE_NOTIFY; }

    // Exactly 42 bytes, kept with the name ended at byte 40. Anything else
    // leaves no notice and the status 2 (FALSE).
    BOOL ReadNotice(CFile* file);
    const BYTE* Notice() const { return m_pNotice; }
    // The notice for its receiver, who frees it with delete[].
    BYTE* DetachNotice() override;

private:
    BYTE* m_pNotice;
};

// The builder of push 65 in the incoming factory.
bool RegisterArchiveBuilders(SIncomingFactory& factory);
