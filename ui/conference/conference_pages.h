// The conference's body pages of the contact window (kind 60): the page
// that creates a conference, and the page of an invitation with Join and
// Decline; and the small host window that carries the creation page.
#pragma once

#include <afxwin.h>

#include <memory>

#include "conference/conference_dlg.h"
#include "message/message_page.h"
#include "message/message_wnd.h"

class SConferenceRequest;

enum { kKindConference = 60 };

// What every conference window gets beyond the message windows' services
// (the program's start-up sets them; tests their own).
void SetConferenceExtras(const SConferenceServices& extras);
// The services of a window made from the program's context alone.
SConferenceServices ConferenceServicesOf(const SWindowContext& context);

class CConfCreatePage : public CMessagePage {
public:
    CConfCreatePage(const SConferenceServices& services);
    ~CConfCreatePage() override;

    BOOL Validate() override;
    void OnOK() override;
    BOOL HandleCancel() override;
    void Activate() override;
    void SetupToolbar() override;
    SConference* Conference() const { return m_pConference; }

protected:
    BOOL OnInitDialog() override;
    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg LRESULT OnDone(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    SConferenceServices m_conf;
    SConference* m_pConference;   // kept across retries; the window's on success
    TRequestOwner<SConferenceRequest> m_Pending;
};

class CConfInvitationPage : public CMessagePage {
public:
    // push: the invitation (push 7), owned by the page.
    CConfInvitationPage(const SConferenceServices& services, STransaction* push);
    ~CConfInvitationPage() override;

    void Accept() override;
    void Decline() override;
    BOOL HandleCancel() override;
    void Activate() override;
    void SetupToolbar() override;
    SConference* Conference() const { return m_pConference; }

protected:
    BOOL OnInitDialog() override;
    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg LRESULT OnDone(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    SConferenceServices m_conf;
    STransaction* m_pPush;
    SConference* m_pConference;
    TRequestOwner<SConferenceRequest> m_Pending;
    BOOL m_bDeclined;
    HWND m_hTracked;   // listed for the conference's pushes while it joins
    enum { WM_CONF_JOINED = WM_APP + 60 };

    afx_msg LRESULT OnJoined(WPARAM wParam, LPARAM lParam);
    void OnPush(SConferenceRequest* push);
    void StopTracking();
};

// The host of the creation page: the compose window's frame with the
// page in its body, Create and Close.
class CConfCreateWnd : public CMessageWnd {
public:
    explicit CConfCreateWnd(const SConferenceServices& services);
    UINT GetTitleStringId() const override { return IDS_CONF_CAPTION; }

protected:
    BOOL OnInitDialog() override;
};

// The body of the contact window for kind 60.
CMessagePage* CreateConferencePage(const SMessageWindowServices& services, STransaction* item, BOOL incoming);
// The creation window, opened or activated (the main window's tool button).
CDialog* ShowNewConference(const SConferenceServices& services, CWnd* parent);
