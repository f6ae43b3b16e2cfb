// Ids of the chat window and the chat pages, shared by code and templates.
#pragma once

#define IDD_CHAT_WND 165
#define IDD_CHAT_PAGE 414
#define IDC_CHAT_PEER_VIEW 1114
#define IDC_CHAT_INPUT 1535
#define IDC_CHAT_DESCRIPTION 1458
#define IDC_CHAT_TEXT 1081
