// The ids that the user information window's template (user_info.rc) and its code share.
#pragma once

#define IDD_USER_INFO 162
#define IDC_INFO_ADD 1070
#define IDC_INFO_CLOSE 1605
#define IDC_INFO_PAGE_AREA 1109
#define IDC_INFO_STATUS 1100
#define IDC_INFO_BUSY 1315
#define IDC_INFO_TABS 1516
#define IDD_USER_PICTURE 203
#define IDC_PICTURE_IMAGE 1280
#define IDC_PICTURE_AREA 1310
#define IDC_PICTURE_CLEAR 1279
#define IDC_PICTURE_CHOOSE 1196
