/*
 * Answers WM_COPYDATA requests from other windows by sending a WM_COPYDATA back with the same tag.
 * Answer classifies the request, checks the sender and passes a query to the method that builds
 * its data; each of these sends through Reply. The two lists have one layout: a 32-bit count, then
 * that many records of fixed size. m_bReplying is a plain flag without a lock, so one object
 * belongs to one window's thread.
 */
#include "main/copydata_queries.h"

#include <string.h>

#include <vector>

#include "contacts/contact_list.h"
#include "transaction/presence_status.h"
#include "net_channel.h"
#include "wire/copydata_format.h"

using namespace copydata;

// ReplyChannels copies the state block byte for byte, so a change in its size must stop the build
// rather than shift the records.
static_assert(sizeof(NET_CHANNEL_STATE) == kChannelRecordSize, "a channel record is Tether's state block");
// ReplyContacts copies the head over the record's first bytes; a longer head would run into
// connectState.
static_assert(sizeof(ContactListHead) == offsetof(ContactRecord, connectState), "the record starts with the head");

namespace {

// Keeps the reply flag up while the reply is out.
class CReplyingFlag {
public:
    // Tied to the scope, so the flag falls on the timeout return of Reply as well as on the normal
    // one.
    explicit CReplyingFlag(BOOL& flag) : m_flag(flag) { m_flag = TRUE; }
    ~CReplyingFlag() { m_flag = FALSE; }

private:
    BOOL& m_flag;
};

}  // namespace

BOOL CCopyDataQueries::IsRequester(HWND self, HWND window) {
    if (window == NULL || window == self || !::IsWindow(window)) return FALSE;
    // Child and message-only windows have another parent than this desktop.
    return ::GetAncestor(window, GA_PARENT) == ::GetDesktopWindow();
}

LRESULT CCopyDataQueries::Answer(HWND self, HWND requester, const COPYDATASTRUCT* request,
                                 const SCopyDataSources& sources) {
    // Refused before the request is even classified: a nested query would otherwise start a second
    // reply inside the first.
    if (request == NULL || m_bReplying) return 0;
    uint32_t value = 0;
    Action action = Classify((uint32_t)request->dwData, request->cbData, request->lpData, &value);
    if (action == Action::ignore || !IsRequester(self, requester)) return 0;
    DWORD tag = (DWORD)request->dwData;
    switch (action) {
    case Action::get_methods: return ReplyMethods(self, requester, tag, sources);
    case Action::set_methods:
        if (sources.peerMethods == NULL) return 0;
        // Workers read the mask when their work starts.
        ::InterlockedExchange((volatile LONG*)sources.peerMethods, (LONG)value);
        return 1;
    case Action::channels: return ReplyChannels(self, requester, tag);
    case Action::contacts: return ReplyContacts(self, requester, tag, sources.contacts);
    // An action without a case of its own is acknowledged with 1 and sends nothing back.
    default: return 1;
    }
}

// Returns the requester's own result. A timeout or a failed send gives 0, which looks the same as
// a requester that answered 0. The data must stay valid until the send returns, which the callers'
// local buffers do.
LRESULT CCopyDataQueries::Reply(HWND self, HWND requester, DWORD tag, const void* data, DWORD size) {
    COPYDATASTRUCT reply = {tag, size, const_cast<void*>(data)};
    // While SendMessageTimeout waits, this thread can still be handed messages sent by other
    // threads, so Answer can be entered again at this point.
    CReplyingFlag replying(m_bReplying);
    DWORD_PTR result = 0;
    if (!::SendMessageTimeoutA(requester, WM_COPYDATA, (WPARAM)self, (LPARAM)&reply, SMTO_ABORTIFHUNG,
                               kReplyTimeout, &result))
        return 0;
    return (LRESULT)result;
}

LRESULT CCopyDataQueries::ReplyMethods(HWND self, HWND requester, DWORD tag, const SCopyDataSources& sources) {
    if (sources.peerMethods == NULL) return 0;
    DWORD mask = *sources.peerMethods;
    return Reply(self, requester, tag, &mask, sizeof mask);
}

LRESULT CCopyDataQueries::ReplyChannels(HWND self, HWND requester, DWORD tag) {
    // Sized for the maximum before the lock is taken, so nothing is allocated under it. Record 2
    // starts at 4 + 2 * kChannelRecordSize, behind the 4-byte count. Only the part that holds n
    // records is sent.
    std::vector<BYTE> buffer(ReplySize(COPYDATA_CHANNELS, kMaxRecords), 0);
    uint32_t n = 0;
    SNetChannel::LockAll();
    for (SNetChannel* c = SNetChannel::m_pLast; c != NULL && n < kMaxRecords; c = c->m_pNext, ++n)
        memcpy(&buffer[sizeof n + n * kChannelRecordSize], &c->GetState(), kChannelRecordSize);
    // Released before the reply goes out; otherwise a slow requester would hold up every user of
    // the channel list for the length of the timeout.
    SNetChannel::UnlockAll();
    memcpy(&buffer[0], &n, sizeof n);
    return Reply(self, requester, tag, buffer.data(), ReplySize(COPYDATA_CHANNELS, n));
}

// Without a contact list the reply still goes out, with a count of 0.
LRESULT CCopyDataQueries::ReplyContacts(HWND self, HWND requester, DWORD tag, const SContactList* contacts) {
    std::vector<BYTE> buffer(ReplySize(COPYDATA_CONTACTS, kMaxRecords), 0);
    uint32_t n = 0;
    if (contacts != NULL) {
        // The maps are the user-interface thread's; the network fields that
        // workers write come as a copy taken under the model's lock.
        POSITION pos = contacts->m_contacts.GetStartPosition();
        while (pos != NULL && n < kMaxRecords) {
            DWORD uid = 0;
            ContactListItem* entry = NULL;
            contacts->m_contacts.GetNextAssoc(pos, uid, entry);
            // A first pass over the list's own status spares offline entries the locked copy. The
            // status is tested again in that copy, since the copy is what gets sent and may
            // already say offline.
            if (entry == NULL || entry->m_bStatus == STATUS_OFFLINE) continue;
            DynamicUserInfo info;
            contacts->GetUserNetInfo(uid, &info);
            if (info.m_bStatus == STATUS_OFFLINE) continue;
            ContactRecord record;
            memcpy(&record, static_cast<const ContactListHead*>(&info), sizeof(ContactListHead));
            record.connectState = info.m_dwConnectState;
            CutName(entry->m_strDisplayName, record.name);
            memcpy(&buffer[sizeof n + n * kContactRecordSize], &record, sizeof record);
            ++n;
        }
    }
    // Written last, because skipped contacts make the count known only after the walk.
    memcpy(&buffer[0], &n, sizeof n);
    return Reply(self, requester, tag, buffer.data(), ReplySize(COPYDATA_CONTACTS, n));
}
