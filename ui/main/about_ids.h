// The about box's template and controls.
#pragma once

#define IDD_ABOUT 100
#define IDC_ABOUT_VERSION 110
#define IDC_ABOUT_NAME 1281
#define IDC_ABOUT_TAGLINE 1282
#define IDC_ABOUT_LINK 1283
#define IDC_ABOUT_ICON 1284
// The pointing hand over the link.
#define IDC_LINK_CURSOR 116
