/*
 * Explains, for a message, why a user's own settings are in use while the machine has settings
 * too. On Windows the machine's key is opened for reading; elsewhere its hive file is looked up on
 * disk, and the advice names the user and the group to join. An empty string comes back when no
 * machine settings are found.
 */
#include "MachineSettingsAccess.h"

#include "RegistryLayer.h"
#include "SharedFolders.h"

#ifdef _WIN32

std::string MachineSettingsNotUsedNote()
{
    if (!registry::OpenKey(registry::Root::LocalMachine, "SOFTWARE\\Kelvane\\Orvix", registry::Access::Read))
        return {};
    return "This machine's settings are under HKEY_LOCAL_MACHINE\\SOFTWARE\\Kelvane\\Orvix, which this user may not "
           "change, so this user's own settings were used. Start the program as an administrator to use them.";
}

#else

#include "RegistryHiveFile.h"

#include <cerrno>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string UserName()
{
    // The effective user is the one whose rights decide file access.
    if (const passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_name)
        return entry->pw_name;
    return "uid " + std::to_string(::geteuid());
}

} // namespace

std::string MachineSettingsNotUsedNote()
{
    const registry::HiveFile machine = registry::HiveFileFor(registry::Root::LocalMachine);
    // lstat does not follow links, so a link with no target still counts as present.
    struct stat info {};
    // A folder closed to this user hides whether the file is there; the package's folder is such a one.
    if (::lstat(machine.path.c_str(), &info) != 0 && errno != EACCES)
        return {};
    const std::string user = UserName();
    return "This machine's settings are in " + machine.path + ", which this user (" + user +
           ") may not change, so this user's own settings were used (" +
           registry::HiveFileFor(registry::Root::CurrentUser).path +
           "). To use the machine's settings, an administrator adds this user to the group \"" + OperatorGroup +
           "\" (sudo adduser " + user + " " + OperatorGroup + "); it takes effect at the user's next login.";
}

#endif
