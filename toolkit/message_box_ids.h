// The ids that the skinned message box's template (message_box.rc) and its code share.
#pragma once

#define IDD_SKIN_MESSAGE_BOX 145
#define IDC_SKIN_BOX_ICON 1038
