// One line per event in DATA\events.log (and on standard output), flushed
// at once, so that tests and people can follow what the stand-in did.
// Never a key or any other secret.
#pragma once

#include <string>

bool OpenEventLog(const std::string& folder);
void LogEvent(const char* format, ...);
