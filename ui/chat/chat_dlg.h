// The live chat window (both sides, once the invitation is accepted): the
// partner's characters as they come in a read-only view on top, the own
// input below (every character goes out as it is typed), a divider that
// the mouse drags between them, and "always on top" in the system menu.
//
// The window owns the session from its creation. It ends when the reader
// reports the end (a box says why, unless the user closed it) or when the
// user closes it (the channel is cancelled, which ends the reader). It
// never waits for the writer without a limit.
#pragma once

#include <afxwin.h>

#include <string>

#include "base_dialog.h"
#include "message/message_services.h"
#include "text/chat_input_edit.h"

class SChatRequest;

// The input: no paste and no context menu in a live chat.
class CLiveChatInput : public CChatInputEdit {
protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

class CChatDlg : public CBaseDialog, public ILiveChatSink {
public:
    enum {
        kTopCommand = 32,            // system menu: always on top
        kMaxPeerChars = 32768,       // the view keeps the newest text up to this
        kTrimTo = 24576,             // what is left after a trim
        kFlushEvery = 512,           // characters between view updates in a burst
        kWriterWait = 2000,          // ms the window waits for the writer at the end
        kDividerHeight = 5,
        kMargin = 4,
        kMinPane = 30,
    };
    static const char kPlacementKey[];   // "Window\ChatWindow"

    // Takes the session (deleted with the window).
    CChatDlg(SChatRequest* session, const SMessageWindowServices& services, CWnd* parent);
    ~CChatDlg() override;

    // Creates and shows the window: FALSE when it could not be made (the
    // session is then deleted).
    BOOL Open();

    // A character typed by the user (the input calls it for every WM_CHAR).
    void SendChar(UINT c);
    // A tag (three-byte buffer from new[]) for the writer.
    void SendTag(BYTE* buffer);
    void OnLiveChar(UINT ch) override { SendChar(ch); }

    // What the view shows (the partner's text).
    const std::string& PeerText() const { return m_PeerText; }
    BOOL IsTopmost() const { return m_bTopmost; }
    SChatRequest* Session() const { return m_pSession; }
    int DividerPos() const { return m_nDivider; }

    SkinEdit m_PeerView;
    CLiveChatInput m_Input;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnCancel() override;
    void OnOK() override {}
    void PostNcDestroy() override;

    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg void OnDestroy();
    afx_msg void OnClose();
    afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnMouseMove(UINT nFlags, CPoint point);
    afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
    afx_msg BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg LRESULT OnPeerChar(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnEnded(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    void Layout(int cx, int cy);
    BOOL OnDivider(CPoint p) const;
    void FlushView();
    void SetTopmost(BOOL on);
    void RestorePlacement();
    void SaveChatPlacement();
    int ShowBox(LPCSTR text, UINT type);

    SChatRequest* m_pSession;
    SMessageWindowServices m_services;
    CWnd* m_pParentWnd;
    BOOL m_bClosedByUser = FALSE;
    BOOL m_bEnded = FALSE;
    BOOL m_bThreads = FALSE;
    BOOL m_bTopmost = FALSE;
    BOOL m_bDragging = FALSE;
    int m_nDivider = 0;        // top of the divider row, client pixels
    int m_nDragY = 0;
    std::string m_PeerText;
    int m_Unflushed = 0;
    DWORD m_LastFlush = 0;
    BOOL m_bFlushTimer = FALSE;
    BOOL m_bRoomTimer = FALSE;
    // The view holds m_PeerText's first m_Shown characters; below that
    // nothing changed unless m_bReshow (a trim or a backspace into it).
    size_t m_Shown = 0;
    BOOL m_bReshow = FALSE;
    HCURSOR m_hDividerCursor = NULL;
};
