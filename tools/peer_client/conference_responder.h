// What the demo peer does in conferences: it joins every conference it is
// invited to, logs what comes (lines, members, the end) and answers each
// line of another member with a short line of its own, so that one user of
// the run command can try a conference alone. On the program's own
// requests; the node's window takes their completions and the pushes.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <memory>
#include <vector>

#include "conference/conference.h"
#include "transaction/request_owner.h"

class SClientNode;
class SEventFile;

class SConferenceResponder {
public:
    enum { kMaxConferences = 16, kQuoted = 60 };
    SConferenceResponder(SClientNode& node, SEventFile& log);
    ~SConferenceResponder();
    // Routes the node's conference pushes here.
    void Install();
    // An item the delivery queued: an invitation is joined.
    void OnItem(STransaction* item);
    // A message to the node's window; TRUE when it was a conference's.
    BOOL OnMessage(const MSG& m);
    // Cancels and frees what runs (before the node stops).
    void Close();

private:
    SConference* Find(const CONF_ID& id) const;
    void OnLine(SConference* c, SConferenceRequest* push);

    SClientNode& m_Node;
    SEventFile& m_Log;
    std::vector<std::unique_ptr<SConference>> m_Conferences;
    TRequestOwner<SConferenceRequest> m_Requests;
};
