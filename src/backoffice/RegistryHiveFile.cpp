/*
 * Finds the hive file of a root and moves a hive between that file and memory. Loading, saving and
 * the rights check each resolve the path through HiveFileTarget, so they agree on which file a
 * symbolic link stands for. A change has to take HiveLock before LoadHiveFile and keep it until
 * SaveHiveFile is done; a hive loaded before the lock could lack another writer's change and then
 * overwrite it. The functions share no state beyond the HiveFile passed to them.
 */
#include "RegistryHiveFile.h"

#include "FileDescriptor.h"
#include "PlainFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "AtomicFile.h"

namespace registry {

namespace {

std::string ErrnoText(int error) { return std::strerror(error); }

// A bare file name has no parent path, so "machine.reg" gives ".", which stat and access calls
// accept where they would reject an empty string.
std::string Folder(const std::string& path)
{
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

// The machine's settings in a folder a group shares (setgid, as the package makes /etc/meridel2020).
bool SharedMachineHive(const HiveFile& file, const std::string& target)
{
    return file.rootName == "HKEY_LOCAL_MACHINE" && FileModeIn(Folder(target), 0) == 0660;
}

// AT_EACCESS asks about the effective user and group, which later file operations are judged by;
// without it the real ones would be checked.
bool MayWrite(const std::string& path) { return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0; }

[[noreturn]] void RefuseNonRegular(const std::string& path)
{
    throw RegistryError("Cannot read " + path + ": it is not a regular file (a settings file must be one)");
}

std::string HomeFolder()
{
    // An empty HOME counts as unset, and the password entry of the effective user is tried next.
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return "/";
}

} // namespace

HiveFile HiveFileFor(Root root)
{
    const std::string rootName = root == Root::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
    const std::string fileName = root == Root::LocalMachine ? "machine.reg" : "user.reg";
    if (const char* dir = std::getenv("MERIDEL_REGISTRY_DIR"); dir && *dir)
        return {(std::filesystem::path(dir) / fileName).string(), rootName};
    if (root == Root::LocalMachine)
        return {"/etc/meridel2020/" + fileName, rootName};
    std::string config;
    // Only an absolute path is taken: "conf" is passed over, and with HOME=/home/u the file
    // becomes /home/u/.config/meridel2020/user.reg.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
        config = xdg;
    else
        config = HomeFolder() + "/.config";
    return {config + "/meridel2020/" + fileName, rootName};
}

HiveLock::HiveLock(const HiveFile& file)
{
    const mode_t mode = FileModeIn(Folder(file.path), file.rootName == "HKEY_CURRENT_USER" ? 0600 : 0644);
    try {
        // A constructor that throws leaves lock_ empty; the error is passed on as RegistryError,
        // the type used throughout here.
        lock_.emplace(file.path + ".lock", file.path, mode, std::chrono::milliseconds(HiveLockWait));
    } catch (const std::runtime_error& error) {
        throw RegistryError(error.what());
    }
}

std::string HiveFileTarget(const HiveFile& file)
{
    struct stat link {};
    // lstat looks at the link itself. A path with nothing there comes back as it is, so a first
    // save can create the file.
    if (::lstat(file.path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
        return file.path;
    // Follows a chain of links to its end and fails on a dangling one, so a save does not create a
    // file through a link.
    std::error_code error;
    const std::string target = std::filesystem::canonical(file.path, error).string();
    if (error)
        throw RegistryError("Cannot use " + file.path + ": it is a symbolic link to a file that cannot be reached (" +
                            error.message() + ")");
    struct stat info {};
    if (::stat(target.c_str(), &info) != 0)
        throw RegistryError("Cannot use " + file.path + ": " + ErrnoText(errno));
    if (info.st_uid != link.st_uid)
        throw RegistryError("Cannot use " + file.path + ": it is a symbolic link to " + target +
                            ", and the two belong to different users. A settings file is only used through a "
                            "link that its own owner made; replace the link with the file itself.");
    return target;
}

bool MayReplaceHiveFile(const HiveFile& file)
{
    const std::string target = HiveFileTarget(file);
    // Replacing by rename needs rights to the folder, so without them the file's own permissions
    // don't matter.
    if (!MayWrite(Folder(target)))
        return false;
    // In a folder a group shares, the folder's rights are the file's: a member may replace a file
    // an administrator left read-only, and it becomes the group's (SaveHiveFile).
    if (SharedMachineHive(file, target))
        return true;
    return ::access(target.c_str(), F_OK) != 0 || MayWrite(target);
}

std::optional<Hive> LoadHiveFile(const HiveFile& given)
{
    struct stat link {};
    if (::lstat(given.path.c_str(), &link) != 0 && errno == EACCES)
        return std::nullopt; // its folder is closed to this user
    const HiveFile file{HiveFileTarget(given), given.rootName};
    // Looked at before it is opened: opening a FIFO would wait for a writer, and opening a device
    // may do something to it.
    struct stat info {};
    if (::stat(file.path.c_str(), &info) != 0) {
        // ENOTDIR means a parent in the path is not a folder, so the file cannot exist either.
        if (errno == ENOENT || errno == ENOTDIR)
            return Hive(file.rootName);
        // Kept apart from the empty hive above: no hive means unreadable, and OpenKey then returns
        // null instead of showing a root without keys.
        if (errno == EACCES)
            return std::nullopt;
        throw RegistryError("Cannot read " + file.path + ": " + ErrnoText(errno));
    }
    if (!S_ISREG(info.st_mode))
        RefuseNonRegular(file.path);
    // The path may have changed since stat: O_NONBLOCK keeps a FIFO from blocking the open, and
    // O_NOCTTY keeps a terminal from becoming the controlling one.
    const FileDescriptor fd(::open(file.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            return Hive(file.rootName);
        if (errno == EACCES || errno == EPERM)
            return std::nullopt;
        throw RegistryError("Cannot read " + file.path + ": " + ErrnoText(errno));
    }
    // Asks the open descriptor, so the answer holds for the very file that is read, whatever the
    // path names by now.
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        RefuseNonRegular(file.path);
    std::string bytes;
    // The size only saves reallocations; the loop reads until read returns 0.
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw RegistryError("Cannot read " + file.path + ": " + ErrnoText(errno));
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return ParseHive(bytes, file.rootName, file.path);
}

void SaveHiveFile(const HiveFile& given, const Hive& hive)
{
    // Replacing the resolved target leaves a symbolic link in place; a rename onto the link's own
    // path would replace the link.
    const std::string target = HiveFileTarget(given);
    AtomicFileOptions options;
    struct stat old {};
    if (SharedMachineHive(given, target)) {
        options.mode = 0660; // never readable outside the group: it may hold the database password
    } else if (::stat(target.c_str(), &old) == 0) {
        // Drops the file type bits and keeps the permissions with setuid, setgid and sticky:
        // 0100640 becomes 0640.
        options.mode = old.st_mode & 07777;
        // Root changing someone else's file gives it back to them.
        if (::geteuid() == 0 && (old.st_uid != 0 || old.st_gid != 0))
            options.owner = FileOwner{old.st_uid, old.st_gid};
    } else {
        options.mode = given.rootName == "HKEY_CURRENT_USER" ? 0600 : 0644;
    }
    try {
        ReplaceFileAtomically(target, FormatHive(hive), options);
    } catch (const AtomicFileError& error) {
        throw RegistryError(error.what());
    }
}

std::string HiveFileStamp(const HiveFile& file)
{
    struct stat info {};
    if (::stat(file.path.c_str(), &info) != 0)
        return file.path + " missing";
    // The change time (st_ctim) is included because a program can set the modification time back,
    // while the system updates this one itself.
    return file.path + " " + std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + " " +
           std::to_string(info.st_size) + " " + std::to_string(info.st_mtim.tv_sec) + "." +
           std::to_string(info.st_mtim.tv_nsec) + " " + std::to_string(info.st_ctim.tv_sec) + "." +
           std::to_string(info.st_ctim.tv_nsec);
}

} // namespace registry
