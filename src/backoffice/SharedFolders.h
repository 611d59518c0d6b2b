#pragma once
// Where the program keeps what all operators of a machine share: the trigger marker and the weekly
// log. Installed from the package, in the folders the package makes for them, which belong to root
// and the package's group (2770): /var/lib/meridel2020 and /var/log/meridel2020. Anywhere else (a
// build tree, a scratch install), beside the executable.
#include <string>

// The group whose members may change the machine's settings, state and log.
inline constexpr const char* OperatorGroup = "meridel2020";

// The marker's folder: the package's state folder; else "state" beside the executable when there
// is one; else the executable's folder. Ends with a separator.
std::string StateFolderFor(const std::string& executable);

// The log's folder: the package's log folder; else "logs" beside the executable, made when missing.
// Ends with a separator.
std::string LogFolderFor(const std::string& executable);

// Whether `executable` is the package's program with the package's folders in place.
bool InstalledFromPackage(const std::string& executable);
