// The body pages of the message windows. CMessagePage is the base of every
// page: the editor pane with its tool bar, the request the page drives, and
// the standard reaction to Cancel. CTextMessagePage is the text page: in
// the compose window the conversation above the input and the sends it
// runs; in the incoming window one received text, read-only, with Reply.
//
// A page is a child dialog of its host (CMessageWnd), lives inside it and
// deletes itself when its window goes. User-interface thread only.
#pragma once

#include <afxwin.h>
#include <afxcmn.h>

#include <ctime>
#include <vector>

#include "base_dialog.h"
#include "message/message_edit_pane.h"
#include "message/message_services.h"
#include "splitter_bar.h"
#include "transaction/request_owner.h"

class CMessageWnd;
class OutboxItem;
class STransaction;
class STextMessageRequest;

class CMessagePage : public CBaseDialog {
public:
    CMessagePage(UINT templateId, const SMessageWindowServices& services, STransaction* request, BOOL incoming);
    ~CMessagePage() override;

    BOOL CreatePage(CMessageWnd* host);

    virtual void Accept() {}
    virtual void Decline() {}
    // The host is being closed.
    virtual void Abort();
    virtual BOOL HandleCancel() { return FALSE; }
    virtual BOOL Validate() { return TRUE; }
    virtual void OnRequestDone() {}
    virtual void SetupToolbar();
    virtual void Activate() {}
    // Before the compose window keeps its item in the outbox: the kind's
    // record into item; FALSE keeps nothing. Forget undoes it.
    virtual BOOL KeepForOutbox(OutboxItem*) { return TRUE; }
    virtual void ForgetOutbox(OutboxItem*) {}
    // Send (nothing in the base).
    void OnOK() override {}
    void OnCancel() override;
    // The page stops taking new work: it is closing or closed.
    BOOL IsAborted() const { return m_bAborted; }

    CMessageEditPane m_pane;
    CMessageWnd* m_pHost;
    STransaction* m_pRequest;
    BOOL m_bIncoming;
    BOOL m_bAborted, m_bCancelled, m_bFailed, m_bAnswered;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void PostNcDestroy() override;
    // A size change from the size menu or the font dialog.
    virtual void OnFontChanged() {}
    int ShowBox(LPCSTR text, UINT type);

    afx_msg void OnClose();
    DECLARE_MESSAGE_MAP()

    SMessageWindowServices m_services;
};

class CTextMessagePage : public CMessagePage {
public:
    // Compose form: item NULL. Incoming form: the item shown, owned by the page.
    CTextMessagePage(const SMessageWindowServices& services, STransaction* item, BOOL incoming);
    ~CTextMessagePage() override;

    enum { kMaxInputChars = 2000, kMinViewLines = 3, kSplitterHeight = 4, kShownHistory = 50 };
    static const COLORREF kOwnHeaderColour;       // red
    static const COLORREF kReceivedHeaderColour;  // blue

    void Accept() override;
    BOOL HandleCancel() override;
    BOOL Validate() override;
    void Activate() override;
    void OnOK() override;

    // Appends a received item (the page owns it from then on and deletes it).
    void AppendItem(STransaction* item);
    // Appends one message to the conversation: name, time, encoded text.
    void AppendToConversation(const CString& name, time_t when, const CString& encoded, COLORREF header);
    // The newest stored texts of the contact, oldest first.
    void ShowStoredConversation(DWORD count);
    // The header line: "  (%I:%M %p, %B %d, %Y):\r\n" after the name.
    static CString HeaderLine(const CString& name, time_t when);

    int RunningSends() const { return m_Sends.Count(); }
    CMessageEdit m_view;
    CSplitterBar m_splitter;
    CButton m_block;
    CString m_ownNick;
    time_t m_replyTime;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnFontChanged() override;

    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg void OnDestroy();
    afx_msg LRESULT OnSendDone(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnAppendMessage(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnSplitterMove(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    void LayoutCompose(int cx, int cy);
    CString NameOf(STransaction* item) const;
    CString FailureText(DWORD status) const;
    BOOL IsInputFull() const;
    void ShowLimitMessage();
    void SendTo(DWORD uid);

    STransaction* m_pItem;  // incoming form: the item shown
    TRequestOwner<STextMessageRequest> m_Sends;
    CString m_sentText;     // the own text of the sends running
    DWORD m_lastFailure;
    int m_viewHeight;       // kept on resize; the input takes the rest
    // The stored items the conversation shows: a waiting text handed over
    // afterwards is one of them, and is not shown twice.
    std::vector<DWORD> m_shownHistory;
};
