// The ids that the file and folder chooser's template (ftp_file_dialog.rc)
// and its code share.
#pragma once

#define IDD_FTP_FILE_DIALOG 752
// The static that marks where the system puts its own controls: the id the
// system looks for in a child template (stc32 of its dlgs.h).
#define IDC_FTP_FILE_STANDARD 1119
