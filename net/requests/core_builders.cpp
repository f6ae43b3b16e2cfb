#include "requests/core_builders.h"

#include <winsock2.h>
#include <afxfile.h>

#include <new>

#include "manager/incoming_factory.h"
#include "requests/info_changed_request.h"
#include "requests/send_picture_request.h"
#include "requests/status_list_request.h"
#include "requests/text_message_request.h"

namespace {

// Read at once: the push's body lives only during the call. A list that
// fails to read still completes, with its status, so that it is logged.
STransaction* BuildStatusList(const SIncomingArrival& a) {
    if (a.channel != NULL) return NULL;  // the server's alone
    SStatusListRequest* t = new (std::nothrow) SStatusListRequest(a.uid, a.owner);
    if (t == NULL) return NULL;
    BYTE empty = 0;
    CMemFile file(a.body != NULL ? const_cast<BYTE*>(a.body) : &empty, a.body != NULL ? (UINT)a.length : 0, 0);
    t->ReadBody(&file);
    return t;
}

STransaction* BuildInfoChanged(const SIncomingArrival& a) {
    if (a.channel == NULL) return NULL;  // comes from a peer only
    return new (std::nothrow) SInfoChangedRequest(a.channel, a.sendKey, a.receiveKey, a.uid, a.owner);
}

// The own picture for a peer; the factory refused blocked senders already.
STransaction* BuildSendPicture(const SIncomingArrival& a) {
    if (a.channel == NULL) return NULL;  // comes from a peer only
    return new (std::nothrow) SSendPictureRequest(a.channel, a.sendKey, a.receiveKey, a.uid, a.owner);
}

// A text from a peer is read when it runs; a push is read here, and one
// that does not parse or is not for the own user is dropped unseen.
STransaction* BuildTextMessage(const SIncomingArrival& a) {
    if (a.ownUid == 0) return NULL;
    if (a.channel != NULL) {
        if (a.code != REQ_TEXT_MESSAGE) return NULL;   // 7 is the server's alone
        STextMessageRequest* t =
            new (std::nothrow) STextMessageRequest(a.channel, a.sendKey, a.receiveKey, a.uid, a.owner);
        if (t != NULL) t->m_OtherUid = a.ownUid;
        return t;
    }
    STextMessageRequest* t = new (std::nothrow) STextMessageRequest((SNetChannel*)NULL, NULL, NULL, a.uid, a.owner);
    if (t == NULL) return NULL;
    BYTE empty = 0;
    CMemFile file(a.body != NULL ? const_cast<BYTE*>(a.body) : &empty, a.body != NULL ? (UINT)a.length : 0, 0);
    if (!t->ReadPush(&file, a.ownUid)) {
        delete t;
        return NULL;
    }
    return t;
}

}  // namespace

bool RegisterCoreRequestBuilders(SIncomingFactory& factory) {
    bool ok = factory.SetBuilder(REQ_PUSH_STATUS, BuildStatusList) != FALSE;
    ok = factory.SetBuilder(REQ_STATUS_LIST, BuildStatusList) != FALSE && ok;
    ok = factory.SetBuilder(REQ_INFO_CHANGED, BuildInfoChanged) != FALSE && ok;
    ok = factory.SetBuilder(REQ_PICTURE, BuildSendPicture) != FALSE && ok;
    ok = factory.SetBuilder(REQ_TEXT_MESSAGE, BuildTextMessage) != FALSE && ok;
    ok = factory.SetBuilder(REQ_TEXT_MESSAGE_ALT, BuildTextMessage) != FALSE && ok;
    return ok;
}
