// History records, outbox texts and the contact-list file.
#include "contacts/contact_history.h"

#include <blob_codec.h>
#include <tessel.h>

#include <cstdlib>
#include <ctime>
#include <vector>

#include "contacts/contact_list.h"
#include "net_exception.h"
#include "net_stream.h"
#include "package/transfer_history_item.h"
#include "package/transfer_package.h"
#include "quarry_paths.h"
#include "transaction/event_request.h"
#include "transaction/peer_request.h"

namespace {

const UINT kBlobGrowBytes = 1024;

const int kCaptionString = 713;

const WORD kKindFileTransfer = 33;
// Fills the first 4 bytes of a transfer's data, where a plain text record has the length of its
// text.
const DWORD kFileTransferBlobTag = 0xFFFFFFFF;

// A VRL record as read, before anything is changed.
struct VrlRecord {
    DWORD uid;
    int group;
    CString name;
};

// Reads a whole VRL file; FALSE (nothing kept) when it is cut, damaged or
// past its bounds.
BOOL ReadVrl(CFile* file, CStringArray& groups, std::vector<VrlRecord>& records) {
    // A FALSE result can leave groups and records partly filled; ImportFromFile uses them only
    // after TRUE.
    try {
        SStream s(file, 1);
        s.SetTextLimit(kMaxVrlName);
        int groupCount = 0;
        s >> groupCount;
        if (groupCount < 0 || groupCount > kMaxVrlGroups) return FALSE;
        for (int i = 0; i < groupCount; ++i) {
            CString name;
            s >> name;
            if (!contact_names::IsAcceptableGroupName(name)) return FALSE;
            groups.Add(name);
        }
        int contactCount = 0;
        s >> contactCount;
        if (contactCount < 0 || contactCount > kMaxVrlContacts) return FALSE;
        for (int i = 0; i < contactCount; ++i) {
            VrlRecord r;
            s >> r.uid >> r.name >> r.group;
            // ImportFromFile indexes groups with this value without a further check. With 3
            // groups, 0 to 2 pass; with none, a single contact makes the file invalid.
            if (r.group < 0 || r.group >= groupCount) return FALSE;
            records.push_back(r);
        }
        // Bytes behind the last record are no part of a file this program wrote.
        if (file->GetPosition() != file->GetLength()) return FALSE;
    } catch (NetException&) {
        return FALSE;
    } catch (CException* e) {
        // MFC exceptions arrive by pointer and must be deleted by the handler; NetException is
        // caught by reference and needs no such step.
        e->Delete();
        return FALSE;
    }
    return TRUE;
}

}  // namespace

int SContactList::SystemMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    return ::MessageBoxA(owner, text, caption, type);
}

// Kinds whose stored data is the text alone. File transfers (33) are left out because their data
// puts a tag and an id before the text.
BOOL IsTextOnlyHistoryKind(WORD kind) { return IsTextKind(kind) || kind == 31 || kind == 39 || kind == 62; }

// info is untouched when FALSE is returned. After TRUE the caller owns m_pData and releases it
// with free.
BOOL FillHistoryItemInfo(HistoryItemInfo* info, STransaction* item, const CString& name) {
    SEventRequest* event = dynamic_cast<SEventRequest*>(item);
    if (info == NULL || event == NULL) return FALSE;
    WORD kind = item->GetCode();
    SFileTransferHistoryItem* transfer = NULL;
    if (kind == kKindFileTransfer) {
        transfer = dynamic_cast<SFileTransferHistoryItem*>(item);
        if (transfer == NULL) return FALSE;
    } else if (!IsTextOnlyHistoryKind(kind)) {
        return FALSE;
    }
    if (IsTextKind(kind)) kind = kKindText;

    info->m_dwUID = item->m_Uid;
    info->m_strName = name;
    info->m_strText = event->m_strText;
    info->m_wKind = kind;
    info->m_bOutgoing = event->m_bOutgoing ? 1 : 0;
    info->m_dwTime = event->m_Time ? event->m_Time : (DWORD)time(NULL);
    info->m_bChecked = 1;
    if (kind == 12 || kind == 48) {
        info->m_dwStateID = IDS_STATE_BLANK;
        // An incoming text waits unchecked until it has been seen.
        if (!event->m_bOutgoing) info->m_bChecked = 0;
    } else {
        SPeerRequest* session = dynamic_cast<SPeerRequest*>(item);
        // Only an outgoing item with a nonzero answer counts as accepted; one that is incoming, or
        // is no SPeerRequest, is recorded as declined.
        BOOL accepted = event->m_bOutgoing && session != NULL && session->m_Answer != 0;
        info->m_dwStateID = accepted ? IDS_STATE_ACCEPTED : IDS_STATE_DECLINED;
    }

    CMemFile blob(kBlobGrowBytes);
    {
        SStream s(&blob, 0);
        if (transfer != NULL) {
            BYTE id[16];
            transfer->GetTransferId(id);
            // A transfer's data is the tag (4 bytes), the id (16), then the stored text, which so
            // starts at offset 20; for the other kinds it starts at 0.
            s << kFileTransferBlobTag;
            s.Write(id, sizeof(id));
            // The set stays beside the record, for the history to show.
            const SFileTreeNode* root = transfer->GetTransferTree();
            if (root != NULL) STransferPackage::SaveTree(root, GetFtpFileName(id, 2, !event->m_bOutgoing, item->m_Uid));
        }
        s << event->m_strText;
    }
    // The length is read first because Detach resets the file to empty. Detach hands over the
    // malloc'ed buffer, which the CMemFile destructor then no longer frees.
    info->m_dwDataSize = (DWORD)blob.GetLength();
    info->m_pData = blob.Detach();
    return TRUE;
}

// The stored data of an outbox item (freed with free), else FALSE; a
// database error is shown.
static BOOL FetchOutboxData(const OutboxItem* item, BYTE** data, DWORD* size) {
    *data = NULL;
    *size = 0;
    WORD err = SDBOutbox().GetItemData(item->m_dwUID, item->m_wKind, item->m_dwID, data, size);
    if (err == QR_NO_DATA) return FALSE;
    if (err) {
        SDB::DBMessageBox(err);
        return FALSE;
    }
    return TRUE;
}

// TRUE means the data was fetched, not that out was set: for a kind that is not text-only, out
// keeps its old value. A text-only item with 4 bytes or fewer gives an empty string.
BOOL LoadOutboxItemText(const OutboxItem* item, CString& out) {
    if (item == NULL) return FALSE;
    BYTE* data = NULL;
    DWORD size = 0;
    if (!FetchOutboxData(item, &data, &size)) return FALSE;
    if (IsTextOnlyHistoryKind(item->m_wKind) && data != NULL && size > 4) {
        // The stored CString: its length, the bytes, a NUL; read to the NUL
        // or the end of the data, whichever comes first.
        const char* text = reinterpret_cast<const char*>(data + 4);
        DWORD n = 0;
        while (n < size - 4 && text[n] != '\0') ++n;
        out = CString(text, (int)n);
    } else if (IsTextOnlyHistoryKind(item->m_wKind)) {
        out.Empty();
    }
    free(data);
    return TRUE;
}

// id and text are written only on success. A file item whose tag is not kTransferOutboxTag is
// refused even if it decodes.
BOOL LoadOutboxTransfer(const OutboxItem* item, BYTE id[16], CString& text) {
    if (item == NULL || item->m_wKind != quarry_blob::kKindFile) return FALSE;
    BYTE* data = NULL;
    DWORD size = 0;
    if (!FetchOutboxData(item, &data, &size)) return FALSE;
    quarry_blob::ItemBlob blob;
    const bool ok = data != NULL && quarry_blob::DecodeItem(quarry_blob::kKindFile, data, size, blob) &&
                    blob.tag == quarry_blob::kTransferOutboxTag;
    free(data);
    if (!ok) return FALSE;
    memcpy(id, blob.transferId, 16);
    text = CString(blob.text.c_str(), (int)blob.text.size());
    return TRUE;
}

// The contact's own setting decides outright when there is one; otherwise the general setting
// does, and without that object history is on. The kind plays no part.
BOOL SContactList::IsHistoryEnabled(DWORD uid, WORD) const {
    DWORD props = 0;
    if (GetOwnEventProps(uid, &props)) return (props & PROP_SAVE_HISTORY) != 0;
    return m_pHistoryProps ? m_pHistoryProps->IsSaveEnabled() : TRUE;
}

// FALSE covers a refused item as well as a database error, and only the latter shows a message.
// m_HistoryId and the stored callback are touched only after the record was added.
BOOL SContactList::SaveToHistory(STransaction* item, BOOL markAnswered) {
    SEventRequest* event = dynamic_cast<SEventRequest*>(item);
    if (event == NULL) return FALSE;
    DWORD uid = item->m_Uid;
    WORD kind = IsTextKind(item->GetCode()) ? kKindText : item->GetCode();
    // System senders (the server among them) are kept; other strangers not.
    if (!IsSystemUid(uid) && !IsInContactList(uid)) return FALSE;
    if (!IsHistoryEnabled(uid, kind)) return FALSE;
    CString name = IsSystemUid(uid) ? GetStrByID(IDS_SYSTEM_SENDER, NULL) : GetNick(uid);

    HistoryItemInfo info;
    if (!FillHistoryItemInfo(&info, item, name)) return FALSE;
    HistoryItem record(info);
    // The buffer came from CMemFile, hence free; clearing the pointer keeps info from holding a
    // dangling one.
    free(const_cast<BYTE*>(info.m_pData));
    info.m_pData = NULL;
    WORD err = SDBHistory().Add(record);
    if (err) {
        SDB::DBMessageBox(err);
        return FALSE;
    }
    event->m_HistoryId = record.m_dwID;
    if (markAnswered) SDBHistory().UpdateRespondID(uid, kind, record.m_dwID, IDS_STATE_ACCEPTED);
    if (m_OnHistoryStored) m_OnHistoryStored(uid, kind);
    return TRUE;
}

// Ends the file in either case: Close on success, Abort on failure. The contacts are gathered
// before the first write because their count precedes them.
WORD SContactList::ExportToFile(CFile* file) {
    CStringArray groups;
    WORD err = SDBContactList().GetGroups(groups);
    if (err) {
        SDB::DBMessageBox(err);
        file->Abort();
        return err;
    }
    struct Record {
        DWORD uid;
        CString name;
        int group;
    };
    std::vector<Record> records;
    for (int i = 0; i < groups.GetSize(); ++i) {
        CDWordArray uids;
        GetGroupMembers(groups[i], uids);
        // i is the position the group name gets in the file, which is what ReadVrl checks and
        // ImportFromFile looks up.
        for (INT_PTR k = 0; k < uids.GetSize(); ++k) records.push_back({uids[k], GetDisplayName(uids[k]), i});
    }
    try {
        SStream s(file, 0);
        s << (int)groups.GetSize();
        for (int i = 0; i < groups.GetSize(); ++i) s << groups[i];
        // The count of what follows, so that a contact of a group the
        // database no longer has does not leave a file that reads past its end.
        s << (int)records.size();
        for (const Record& r : records) s << r.uid << r.name << r.group;
        // Inside the try because closing flushes, and a full disk may show up only here.
        file->Close();
    } catch (NetException&) {
        file->Abort();
        return QR_IO;
    } catch (CException* e) {
        e->Delete();
        file->Abort();
        return QR_IO;
    }
    return 0;
}

// The whole file is read before anything changes, so a damaged one leaves the list as it was.
WORD SContactList::ImportFromFile(CFile* file) {
    CStringArray groups;
    std::vector<VrlRecord> records;
    BOOL read = ReadVrl(file, groups, records);
    file->Abort();
    if (!read) {
        m_pMessageBox(m_hMainWnd, GetStrByID(IDS_LIST_NOT_RESTORED, NULL), GetStrByID(kCaptionString, NULL),
                      MB_OK | MB_ICONERROR);
        return IDS_LIST_NOT_RESTORED;
    }
    for (const VrlRecord& r : records) {
        ContactListItem* entry = FindContact(r.uid);
        if (entry == NULL) continue;  // only users who are contacts already
        if (entry->m_strDisplayName != r.name && contact_names::IsAcceptableDisplayName(r.name))
            ChangeDisplayName(r.uid, r.name);
        const CString& group = groups[r.group];
        if (entry->m_strGroup != group) {
            // A group from the file is created only when a contact has to move into it, and before
            // the move, since MoveToGroup refuses to put a contact in a group missing from
            // m_groups.
            if (!GroupExists(group)) AddGroup(group);
            MoveToGroup(group, r.uid, TRUE);
        }
    }
    return 0;
}
