// What the program's key-file export carries of the mail check: the state
// byte, the period and the stored accounts with their passwords (the file's
// sections are sealed). Shared by every export of an account.
#pragma once

struct SKeyFileMail;

void FillKeyFileMail(SKeyFileMail* mail);
