// A conference: a text discussion among several users that the server
// relays (code 60). SConference is the record a conference window or page
// owns; it builds the requests, each an SConferenceRequest started at once
// whose completion (WM_USER + 60) goes to the given owner window.
// SConferenceRequest also carries the server's pushes (kinds 6 to 9), built
// by the incoming factory and routed by the transaction manager.
//
// conf.sdb keeps the conferences the user wants to rejoin at the next
// connection. It lives in the active account's data folder and is opened
// by its full path; its records are appended whole (conf_store_format.h).
//
// Threads: everything here runs on the user-interface thread except the
// request's writer and reader, which the server session calls on its own
// threads (they touch only the request).
#pragma once

#include <winsock2.h>
#include <afx.h>
#include <afxfile.h>
#include <afxtempl.h>

#include <functional>
#include <memory>

#include <quarry_records.h>

#include "wire/conference_format.h"
#include "manager/conference_push.h"
#include "transaction/event_request.h"

class SStream;
class SServerSession;
class SIncomingFactory;
class SConferenceRequest;

typedef CList<SConferenceItem, const SConferenceItem&> SConferenceItemList;
typedef CList<CONF_ID, const CONF_ID&> SConferenceIdList;

class SConference : public CObject {
public:
    enum { FLAG_PRIVATE = 1 };   // only the creator may invite

    // Restore: only the id; Load fills the rest.
    SConference(DWORD a, DWORD b, DWORD c, DWORD d);
    // New: the own user is the creator; the id comes with the create reply.
    SConference(DWORD flags, const CString& description);
    // From an invitation.
    SConference(const SConferenceItem& creator, DWORD flags, DWORD time, const CString& description,
                const CONF_ID& id);
    ~SConference() override;

    SConferenceRequest* BuildCreate(HWND owner);
    SConferenceRequest* BuildInvite(HWND owner, const SConferenceItemList& list);
    SConferenceRequest* BuildJoin(HWND owner);
    SConferenceRequest* BuildLeave(HWND owner);
    SConferenceRequest* BuildText(HWND owner, const CString& text);
    // Hands the built body to a new request of that kind and starts it.
    SConferenceRequest* Submit(HWND owner, BYTE kind);

    // The first member entry with that uid, or NULL.
    SConferenceItem* FindMember(DWORD uid);
    // The caller has checked that the entry exists.
    void SetMemberNick(DWORD uid, const CString& nick);
    // An entry of a members push: a known member takes its state, a new one
    // is added. TRUE when the member was known.
    BOOL ApplyMember(const SConferenceItem& item);

    // Appends this conference to conf.sdb; FALSE when nothing was written.
    BOOL SaveToStore();
    // Fills this object from the first record with its id; FALSE only when
    // the store cannot be opened (a missing record leaves it as it was).
    BOOL Load();

    CONF_ID m_Id;
    DWORD m_Time;
    CString m_strOwnNick;
    DWORD m_Flags;
    SConferenceItem m_Creator;
    CString m_strDescription;
    SConferenceItemList m_Members;
    // Where the requests go; NULL: the program's session.
    SServerSession* m_pSession;
    // Starts each built request instead of Start (tests hold them back).
    std::function<void(SConferenceRequest*)> m_StartHook;

private:
    void BeginRequest(BYTE kind);
    void TakeOwnNick();

    CMemFile m_RequestBuffer;
    std::unique_ptr<SStream> m_pRequestWriter;   // only while a request is being built
};

class SConferenceRequest : public SEventRequest, public IConferencePush {
public:
    static constexpr DWORD kQueueTimeout = 70000;

    // Outgoing: owns buffer (malloc'ed) from here.
    SConferenceRequest(HWND owner, DWORD size, BYTE* buffer, BYTE kind);
    // Incoming: a push, read by ReadPush.
    SConferenceRequest(SNetChannel* channel, CryptoKey* sendKey, CryptoKey* receiveKey, DWORD uid, HWND owner);
    ~SConferenceRequest() override;

    WORD GetCode() const override { return REQ_CONFERENCE; }
    // Queues on the session with a 70 s time-out; without one, unreachable at once.
    void Start() override;

    // A push's body: the status is 0, 2 (cut or out of bounds) or 7 (an
    // unknown kind); TRUE when 0.
    BOOL ReadPush(const BYTE* body, DWORD length);

    // IConferencePush
    BOOL IsPush() const override { return !m_bOutgoing; }
    BYTE GetPushKind() const override { return m_Kind; }
    const CONF_ID& GetConferenceId() const override { return m_Id; }

    // The server session's callbacks.
    static void Writer(CFile* file, void* self, WORD* flags);
    static BOOL Reader(CFile* file, void* self);

    DWORD m_RequestSize;
    BYTE* m_pRequestBuffer;
    BYTE m_Kind;
    DWORD m_PushFlags;
    CONF_ID m_Id;
    DWORD m_ReplyValue;
    SConferenceItem m_Item;
    SConferenceItemList m_Items;
    SServerSession* m_pSession;   // NULL: the program's

private:
    BOOL ReadReply(const BYTE* body, DWORD length);
};

// conf.sdb in the active account's folder; FALSE without an account.
BOOL GetConferenceStorePath(CString& path);
// mode 1: opens it for reading and writing (created when missing);
// mode 2: deletes it (file is not touched). The current folder stays.
BOOL OpenConferenceStore(CFile& file, BYTE mode);
// Each stored id once, in file order; the file is deleted when it holds none.
// damaged (when given): TRUE when bytes past the whole records were left out.
void ListStoredConferences(SConferenceIdList& out, BOOL* damaged = NULL);
// Hands every stored conference, loaded, to open (which owns it from then
// on), then deletes conf.sdb. Nothing at all without open. The count handed.
int RestoreStoredConferences(const std::function<void(SConference*)>& open, BOOL* damaged = NULL);

// The factory's builder for push 60.
bool RegisterConferenceBuilder(SIncomingFactory& factory);
