/*
 * Turns conference traffic into event lines and automatic replies. Items from the delivery come in
 * through OnItem, where a new invitation becomes an SConference and a join request; window
 * messages come in through OnMessage, which tells completions of this object's own requests from
 * pushes of the manager. m_Requests decides which requests are its own, and m_Conferences decides
 * which pushes are wanted. Install needs a node that already has its manager, and the node must
 * outlive this object.
 */
#include "conference_responder.h"

#include <tessel.h>

#include <string>

#include "client_node.h"
#include "event_file.h"
#include "manager/transaction_manager.h"
#include "messages/window_messages.h"

namespace {

// Four words of eight hex digits make 32 characters, so the zeroed 40-byte buffer stays
// terminated. The words {1, 0, 0, 0xAB} give 000000010000000000000000000000AB.
std::string IdText(const CONF_ID& id) {
    char out[40] = {0};
    _snprintf(out, sizeof out - 1, "%08lX%08lX%08lX%08lX", (unsigned long)id.m_dw[0], (unsigned long)id.m_dw[1],
              (unsigned long)id.m_dw[2], (unsigned long)id.m_dw[3]);
    return out;
}

}  // namespace

SConferenceResponder::SConferenceResponder(SClientNode& node, SEventFile& log) : m_Node(node), m_Log(log) {}

SConferenceResponder::~SConferenceResponder() { Close(); }

void SConferenceResponder::Install() {
    CTransactionManager* manager = m_Node.Manager();
    if (manager == NULL) return;
    // The hook keeps a bare this, so it must be cleared before the object goes; Close does that.
    // Ids that Find does not know get a null window.
    manager->m_FindConferenceWindow = [this](const CONF_ID& id) { return Find(id) != NULL ? m_Node.Wnd() : (HWND)NULL; };
}

void SConferenceResponder::Close() {
    // The destructor calls Close as well, so after an explicit Close these steps run a second
    // time.
    m_Requests.Abandon();
    CTransactionManager* manager = m_Node.Manager();
    if (manager != NULL) manager->m_FindConferenceWindow = nullptr;
}

SConference* SConferenceResponder::Find(const CONF_ID& id) const {
    for (const std::unique_ptr<SConference>& c : m_Conferences)
        if (c->m_Id == id) return c.get();
    return NULL;
}

void SConferenceResponder::OnItem(STransaction* item) {
    SConferenceRequest* invitation = dynamic_cast<SConferenceRequest*>(item);
    if (invitation == NULL || invitation->m_Kind != conference::CONF_PUSH_INVITATION) return;
    m_Log.Line("conference invited id=%s from=%lu", IdText(invitation->m_Id).c_str(), (unsigned long)invitation->m_Uid);
    // A repeated invitation is logged but brings no second join.
    if (Find(invitation->m_Id) != NULL) return;
    // Entries are not removed when a conference closes, so the limit counts ended ones too: after
    // 16 stored conferences the next new invitation is refused.
    if (m_Conferences.size() >= kMaxConferences) {
        m_Log.Line("conference refused: too many");
        return;
    }
    // The conference is stored before its join is built, so Find already knows the id when the
    // first push for it arrives.
    m_Conferences.emplace_back(new SConference(invitation->m_Item, invitation->m_PushFlags, invitation->m_Time,
                                               invitation->m_strText, invitation->m_Id));
    m_Requests.Adopt(std::unique_ptr<SConferenceRequest>(m_Conferences.back()->BuildJoin(m_Node.Wnd())));
}

void SConferenceResponder::OnLine(SConference* c, SConferenceRequest* push) {
    CString stored = push->m_strText;
    CString plain = GetAsciiText(stored, 0);
    plain.TrimRight();
    // The 900-character cap leaves room for the id, the uid and the time within the 1024-byte
    // buffer of SEventFile::Line.
    m_Log.Line("conference line id=%s uid=%lu plain=%.900s", IdText(c->m_Id).c_str(), (unsigned long)push->m_Uid,
               (LPCSTR)plain);
    // Without this test the node would answer its own lines if they came back as pushes.
    if (push->m_Uid == m_Node.Uid()) return;
    // "Иван: получил «...»", the quote cut to a log line's share; another
    // demo peer's answer is not answered (two of them would never stop).
    static const char kAnswer[] = "\xC8\xE2\xE0\xED: \xEF\xEE\xEB\xF3\xF7\xE8\xEB \xAB";
    if (plain.Find(kAnswer) == 0) return;
    // A line of 60 characters is quoted whole; one of 61 is cut to its first 60 and gets three
    // dots.
    CString quoted = plain.GetLength() > kQuoted ? plain.Left(kQuoted) + "..." : plain;
    CString reply = CString(kAnswer) + quoted + "\xBB";
    m_Requests.Adopt(std::unique_ptr<SConferenceRequest>(c->BuildText(m_Node.Wnd(), reply)));
}

BOOL SConferenceResponder::OnMessage(const MSG& m) {
    if (m.message != WM_TRANSACTION_DONE(REQ_CONFERENCE)) return FALSE;
    // Completions and pushes share one message number, so ownership is tried first: Take gives a
    // request back only when lParam is one adopted here.
    std::unique_ptr<SConferenceRequest> mine = m_Requests.Take<SConferenceRequest>(m.lParam);
    if (mine) {
        m_Log.Line("conference %s status=%lu",
                   mine->m_Kind == conference::CONF_JOIN ? "joined" : mine->m_Kind == conference::CONF_TEXT ? "said" : "done",
                   (unsigned long)m.wParam);
        return TRUE;
    }
    // The manager's push for a conference found here; ours to free.
    SConferenceRequest* push = reinterpret_cast<SConferenceRequest*>(m.lParam);
    if (push == NULL || push->m_bOutgoing) return TRUE;
    // From here on every return frees the push, also when its conference is not in the list.
    std::unique_ptr<SConferenceRequest> owned(push);
    SConference* c = Find(push->m_Id);
    if (c == NULL) return TRUE;
    if (push->m_Kind == conference::CONF_PUSH_TEXT) OnLine(c, push);
    if (push->m_Kind == conference::CONF_PUSH_MEMBERS) {
        for (POSITION pos = push->m_Items.GetHeadPosition(); pos != NULL;) {
            // GetNext moves pos on before the item is used; the reference points into the push's
            // own list and holds as long as owned does.
            const SConferenceItem& item = push->m_Items.GetNext(pos);
            m_Log.Line("conference member id=%s uid=%lu state=%u", IdText(c->m_Id).c_str(), (unsigned long)item.m_dwUID,
                       (unsigned)item.m_bState);
            c->ApplyMember(item);
        }
    }
    if (push->m_Kind == conference::CONF_PUSH_CLOSED) m_Log.Line("conference closed id=%s", IdText(c->m_Id).c_str());
    return TRUE;
}
