#pragma once
// A cheap check that a file written by the backup service is a complete backup.
#include <string>

// Empty when the file looks complete; otherwise the reason it does not. `serviceOutput` is the
// service's verbose output, whose last line gives the number of bytes written.
std::string CheckBackupFile(const std::string& path, const std::string& serviceOutput);
