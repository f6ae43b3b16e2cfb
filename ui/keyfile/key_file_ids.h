// The ids that the key-file dialogs' templates (key_file_dialogs.rc) and their code share.
#pragma once

#define IDD_KEY_PASSWORD_EXPORT 159
#define IDD_KEY_PASSWORD_IMPORT 279
#define IDD_KEY_SELECT 234
#define IDD_SAVE_KEY_FILE 141
#define IDC_KEY_PASSWORD 1073
#define IDC_KEY_PROMPT 1233
#define IDC_KEY_PATH 1197
#define IDC_KEY_CHOOSE 1313
#define IDC_KEY_SAVE 1052
#define IDC_KEY_DONT_SAVE 1244
