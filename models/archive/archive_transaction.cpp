#include "archive/archive_transaction.h"

#include <afxfile.h>
#include <net_exception.h>
#include <net_stream.h>

#include <new>

#include "directory/contact_constants.h"
#include "manager/incoming_factory.h"

SArchiveTransaction::SArchiveTransaction(HWND owner, SArchiveRequest* request)
    : SServerRequest(kServerUid, owner), m_pRequest(request) {
    m_bQueued = TRUE;
    m_pWriter = Writer;
    m_pReader = Reader;
}

SArchiveTransaction::~SArchiveTransaction() {
    // A packet still queued is taken back first: its callbacks use the request.
    if (IsQueued()) CancelAll();
    delete m_pRequest;
}

void SArchiveTransaction::Start() { StartIfIdle(); }

BOOL SArchiveTransaction::StartIfIdle() {
    // Its packet is still in the session's list: a second one would share
    // the request object with it.
    if (IsQueued()) return FALSE;
    m_Status = TX_OK;
    SServerRequest::Start();
    return TRUE;
}

void SArchiveTransaction::Writer(CFile* file, void* self, WORD*) {
    SArchiveTransaction* t = static_cast<SArchiveTransaction*>(self);
    // A body that cannot be written is not sent at all.
    try {
        if (t->m_pRequest == NULL) throw NetException(NET_BAD_DATA);
        SStream s(file, 2);
        t->m_pRequest->Serialize(s);
    } catch (ARC_Exception& e) {
        t->m_Status = e.m_Status;
        throw NetException(NET_BAD_DATA);
    } catch (NetException&) {
        t->m_Status = TX_UNREACHABLE;
        throw;
    } catch (CException* e) {
        e->Delete();
        t->m_Status = TX_UNREACHABLE;
        throw NetException(NET_BAD_DATA);
    }
}

BOOL SArchiveTransaction::Reader(CFile* file, void* self) {
    SArchiveTransaction* t = static_cast<SArchiveTransaction*>(self);
    // The packet itself was whole and authentic: a body this request cannot
    // take fails the request, not the session.
    try {
        if (t->m_pRequest == NULL) throw NetException(NET_BAD_DATA);
        SStream s(file, 2);
        t->m_pRequest->ParseReply(s);
        t->m_Status = TX_OK;
    } catch (ARC_Exception& e) {
        t->m_Status = e.m_Status;
    } catch (NetException&) {
        t->m_Status = TX_UNREACHABLE;
    } catch (CException* e) {
        e->Delete();
        t->m_Status = TX_UNREACHABLE;
    } catch (std::bad_alloc&) {
        t->m_Status = TX_UNREACHABLE;
    }
    return TRUE;
}

SArchiveNotify::SArchiveNotify(SNetChannel* channel, CryptoKey* sendKey, CryptoKey* receiveKey, DWORD uid,
                               HWND owner)
    : SIncomingRequest(channel, sendKey, receiveKey, uid, owner), m_pNotice(NULL) {}

SArchiveNotify::~SArchiveNotify() { delete[] m_pNotice; }

BOOL SArchiveNotify::ReadNotice(CFile* file) {
    delete[] m_pNotice;
    m_pNotice = NULL;
    BYTE* notice = new (std::nothrow) BYTE[archive::kNoticeSize];
    BOOL ok = FALSE;
    if (notice != NULL && file != NULL) {
        try {
            ok = file->GetLength() - file->GetPosition() == archive::kNoticeSize &&
                 file->Read(notice, (UINT)archive::kNoticeSize) == archive::kNoticeSize;
        } catch (CException* e) {
            e->Delete();
            ok = FALSE;
        }
    }
    if (!ok) {
        delete[] notice;
        m_Status = TX_UNREACHABLE;
        return FALSE;
    }
    // The name ends at byte 40 whatever the server wrote there.
    notice[archive::kNoticeNameEnd] = 0;
    m_pNotice = notice;
    m_Status = TX_OK;
    return TRUE;
}

BYTE* SArchiveNotify::DetachNotice() {
    BYTE* p = m_pNotice;
    m_pNotice = NULL;
    return p;
}

namespace {

// Read at once: the push's body lives only during the call. A notice that
// does not read completes with its status, without a buffer.
STransaction* BuildArchiveNotice(const SIncomingArrival& a) {
    if (a.channel != NULL) return NULL;  // the server's alone
    SArchiveNotify* t = new (std::nothrow) SArchiveNotify(NULL, NULL, NULL, a.uid, a.owner);
    if (t == NULL) return NULL;
    BYTE empty = 0;
    CMemFile file(a.body != NULL ? const_cast<BYTE*>(a.body) : &empty, a.body != NULL ? (UINT)a.length : 0, 0);
    t->ReadNotice(&file);
    return t;
}

}  // namespace

bool RegisterArchiveBuilders(SIncomingFactory& factory) {
    return factory.SetBuilder(REQ_ARCHIVE_NOTIFY, BuildArchiveNotice) != FALSE;
}
