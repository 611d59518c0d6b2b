#pragma once
// The backup library's own log, "Backup.dll.log" beside the library file. Failures of the library
// reach the program only as a false answer; this file says why.
#include <string>

// The folder the library was loaded from, ending in a separator.
std::string LibraryFolder();
// Appends one stamped line; a line that cannot be written is lost quietly.
void LibraryLog(const std::string& text);
