// Numbers the user pickers and the recipients tree share with their template.
#pragma once

// The user-picker layout every picking dialog can use as it is (it sets its
// own caption and label); a dialog with a template of its own keeps these
// control ids.
#define IDD_USER_PICKER 8190
#define IDC_PICKER_ADD 3
#define IDC_PICKER_REMOVE 1313
#define IDC_PICKER_TREE 1482
#define IDC_PICKER_LIST 1353
#define IDC_PICKER_LABEL 1514

// The compose window's recipients tree (made in code below the body).
#define IDC_RECIPIENTS_TREE 1548

// The pictures of the pickers' trees: closed group, contact, spare, open group.
#define IDI_PICKER_GROUP_CLOSED 676
#define IDI_PICKER_CONTACT 734
#define IDI_PICKER_SPARE 463
#define IDI_PICKER_GROUP_OPEN 675
