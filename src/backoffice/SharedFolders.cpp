/*
 * Chooses the folders for shared state and logs from the place of the executable. Both choices ask
 * InstalledFromPackage first, so they switch to the package's folders together.
 */
#include "SharedFolders.h"

#include "PathHelpers.h"

namespace {

// Where the package puts the program (cmake/Packaging.cmake) and the folders its scripts make.
const std::string PackageProgramFolder = "/opt/meridel2020/bin/";
const std::string PackageStateFolder = "/var/lib/meridel2020/";
const std::string PackageLogFolder = "/var/log/meridel2020/";

} // namespace

bool InstalledFromPackage(const std::string& executable)
{
#ifdef _WIN32
    (void)executable;
    return false;
#else
    // All three conditions must hold: if either folder is missing, state and log both go beside
    // the executable.
    return ExtractFilePath(executable) == PackageProgramFolder && DirectoryExists(PackageStateFolder) &&
           DirectoryExists(PackageLogFolder);
#endif
}

std::string StateFolderFor(const std::string& executable)
{
    if (InstalledFromPackage(executable))
        return PackageStateFolder;
    // This folder is only looked for, not made; without it the marker lies directly beside the
    // executable.
    const std::string state = ExtractFilePath(executable) + "state" + PathSeparator;
    return DirectoryExists(state) ? state : ExtractFilePath(executable);
}

std::string LogFolderFor(const std::string& executable)
{
    if (InstalledFromPackage(executable))
        return PackageLogFolder;
    return AddTrailingBackslash(ExtractFilePath(executable) + "logs", true);
}
