// The message windows: CMessageWnd hosts a body page with the header lines
// (uid, nick), the busy animation, the status line and the buttons;
// CComposeWnd is the window of what the user sends and the conversation in
// which incoming texts are answered; CIncomingWnd shows one incoming item
// with Reply (texts) or Accept. Modeless windows register with the window
// manager under (uid, kind) and delete themselves when their window goes.
// User-interface thread only.
#pragma once

#include <afxwin.h>

#include "message/message_services.h"
#include "windows/request_dialog.h"

class CCheckContactTree;
class CMessagePage;
class CSendLaterPage;
class OutboxItem;
class STransaction;

class CMessageWnd : public CRequestDialog {
public:
    CMessageWnd(UINT templateId, const SMessageWindowServices& services, DWORD uid, WORD kind, BOOL incoming);
    ~CMessageWnd() override;

    // Modeless, on the desktop unless a parent is given, shown with showCmd.
    BOOL CreateAndShow(int showCmd, CWnd* parent = NULL);

    // The body for the kind (item NULL: a new outgoing exchange), fitted
    // into the placeholder; FALSE for kinds without a page yet.
    BOOL CreateBody(STransaction* item);
    virtual UINT GetTitleStringId() const = 0;
    CString GetTitleText(STransaction* item) const;
    // The contact's display name, the nick of the text, or the uid.
    CString ContactName(STransaction* item) const;
    void EnableBusyAnimation(BOOL on) { ShowBusy(on); }
    void SetStatusText(LPCSTR text);
    CString GetStatusText() const;
    // While sending: busy, buttons and the body's editor disabled.
    void SetSending(LPCSTR status, BOOL enable);
    // Modeless: destroyed; modal: ended with IDCANCEL.
    void CloseHost();
    // The window takes no more items: it is closing.
    BOOL IsClosing() const;
    BYTE OwnStatus() const;
    BYTE ContactStatus() const;
    int ShowBox(LPCSTR text, UINT type);

    CMessagePage* m_pBody;
    SMessageWindowServices m_services;
    BOOL m_bIncoming;
    CDWordArray m_Recipients;  // extra recipients (the host's uid not among them)
    int m_nStatusId;

    void Abort() override;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    // Moves the buttons by the change of the body's size.
    virtual void MoveHostControls(int dx, int dy);

    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg void OnActivate(UINT nState, CWnd* pWndOther, BOOL bMinimized);
    afx_msg LRESULT OnCloseHost(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

    CSize m_szClient;
    BOOL m_bClosing;
    BOOL m_bResizingForPanel;
};

class CComposeWnd : public CMessageWnd {
public:
    // A new exchange with uid; the texts that waited (taken from items, each
    // owned by the window from then on) are shown in the conversation.
    CComposeWnd(const SMessageWindowServices& services, DWORD uid, WORD kind);
    // The window of a due outbox item (copied): its body takes what was kept.
    CComposeWnd(const SMessageWindowServices& services, DWORD uid, WORD kind, const OutboxItem* item);
    // The item the window was opened for, or NULL.
    const OutboxItem* DueItem() const { return m_bFromOutbox ? m_pOutbox : NULL; }
    ~CComposeWnd() override;
    void AppendWaiting(STransaction* item);
    UINT GetTitleStringId() const override { return m_Kind == 33 ? IDS_MSG_TITLE_FILES_TO : IDS_MSG_TITLE_COMPOSE; }

    // Postpone: the send-later panel opens below the window or closes.
    void TogglePostpone();
    // Nothing can go now: the own status is offline (or, for kinds other
    // than texts, the contact's).
    BOOL MustPostpone() const;
    // The body's text in the outbox for the contact and each extra
    // recipient; FALSE after the database's message.
    BOOL SaveToOutbox();
    // Send reads "Сохранить" while the item is to be stored.
    void ShowSendLaterCaption();
    void ForgetSendLater(CSendLaterPage* page);
    CSendLaterPage* SendLaterPanel() const { return m_pSendLater; }
    OutboxItem* Outbox() const { return m_pOutbox; }

    // Next: the recipients panel (the contacts with check boxes, the
    // window's contact among them and always checked) opens below the
    // window or closes.
    void ToggleRecipients();
    CCheckContactTree* RecipientsPanel() const { return m_pRecipientsTree; }
    // The checked contacts become the extra recipients (the window's
    // contact is not among them).
    void TakeCheckedRecipients();
    // A delivered recipient loses his mark: another Send goes to the others.
    void UncheckRecipient(DWORD uid);

    BOOL m_bSendLater;
    enum { kPanelHeightUnits = 114 };

    // The size is saved without the panel.
    void OnDestroyDialog() override;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void MoveHostControls(int dx, int dy) override;
    afx_msg LRESULT OnPresenceChanged(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    void ResizeForPanel(int dy);
    // The tree again after a presence change or the only-online box.
    void RefreshRecipients();
    void CloseRecipients();

    OutboxItem* m_pOutbox;
    BOOL m_bFromOutbox;
    CSendLaterPage* m_pSendLater;
    CCheckContactTree* m_pRecipientsTree;
    int m_nPanelHeight;
};

class CIncomingWnd : public CMessageWnd {
public:
    // The item shown (owned by the window from here).
    CIncomingWnd(const SMessageWindowServices& services, STransaction* item);
    ~CIncomingWnd() override;
    // A conference's invitation (kind 60) says so: its body shows only the topic.
    UINT GetTitleStringId() const override {
        return m_Kind == 33 ? IDS_MSG_TITLE_FILES_FROM : m_Kind == 60 ? IDS_MSG_TITLE_CONFERENCE_FROM : IDS_MSG_TITLE_INCOMING;
    }
    // Pages call it when their request is over.
    void DisableAccept();
    // "Ответить": the reply of an incoming text.
    static const char kReplyText[];

protected:
    BOOL OnInitDialog() override;
    void MoveHostControls(int dx, int dy) override;

private:
    STransaction* m_pItem;
};
