// The chat's pages in the message windows (kind 31): the invitation that
// the user writes in the contact window, and the one that came, with
// Accept, in the incoming window. Accepted, both sides go on in the chat
// window, which takes the session over.
#pragma once

#include "message/message_page.h"

class SChatRequest;

class CChatRequestPage : public CMessagePage {
public:
    CChatRequestPage(const SMessageWindowServices& services, STransaction* request, BOOL incoming);
    ~CChatRequestPage() override;

    void OnOK() override;
    void Activate() override;

protected:
    BOOL OnInitDialog() override;
    afx_msg LRESULT OnChatDone(WPARAM status, LPARAM answer);
    DECLARE_MESSAGE_MAP()
};

class CChatInvitationPage : public CMessagePage {
public:
    CChatInvitationPage(const SMessageWindowServices& services, STransaction* request, BOOL incoming);
    ~CChatInvitationPage() override;

    void Accept() override;
    void Decline() override;
    void Abort() override;
    void OnCancel() override;
    void Activate() override;

protected:
    BOOL OnInitDialog() override;
    afx_msg LRESULT OnChatDone(WPARAM status, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    SChatRequest* Invitation() const;
};

// Opens the chat window on an accepted session (taken over, deleted on failure).
BOOL OpenChatWindow(SChatRequest* session, const SMessageWindowServices& services, CWnd* parent);
