#include "RegistryHiveFile.h"

#include "FileDescriptor.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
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

std::string Folder(const std::string& path)
{
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

bool MayWrite(const std::string& path) { return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0; }

[[noreturn]] void RefuseNonRegular(const std::string& path)
{
    throw RegistryError("Cannot read " + path + ": it is not a regular file (a settings file must be one)");
}

std::string HomeFolder()
{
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
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
        config = xdg;
    else
        config = HomeFolder() + "/.config";
    return {config + "/meridel2020/" + fileName, rootName};
}

HiveLock::HiveLock(const HiveFile& file)
{
    const std::string lockPath = file.path + ".lock";
    fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd_ < 0)
        return;
    // Polled rather than blocking, so a writer that hangs cannot hang every other one with it.
    const auto deadline = std::chrono::steady_clock::now() + HiveLockWait;
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EINTR)
            continue;
        if (error != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
            ::close(std::exchange(fd_, -1));
            if (error == EWOULDBLOCK)
                throw RegistryError("Cannot change " + file.path + ": another program has held its lock " + lockPath +
                                    " for more than " + std::to_string(HiveLockWait.count()) + " seconds");
            throw RegistryError("Cannot lock " + lockPath + ": " + ErrnoText(error));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

HiveLock::~HiveLock()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool MayReplaceHiveFile(const HiveFile& file)
{
    std::string target;
    try {
        target = FollowFileLinks(file.path);
    } catch (const AtomicFileError& error) {
        throw RegistryError(error.what());
    }
    if (!MayWrite(Folder(target)))
        return false;
    return ::access(target.c_str(), F_OK) != 0 || MayWrite(target);
}

std::optional<Hive> LoadHiveFile(const HiveFile& file)
{
    // Looked at before it is opened: opening a FIFO would wait for a writer, and opening a device
    // may do something to it.
    struct stat info {};
    if (::stat(file.path.c_str(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return Hive(file.rootName);
        if (errno == EACCES)
            return std::nullopt;
        throw RegistryError("Cannot read " + file.path + ": " + ErrnoText(errno));
    }
    if (!S_ISREG(info.st_mode))
        RefuseNonRegular(file.path);
    const FileDescriptor fd(::open(file.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            return Hive(file.rootName);
        if (errno == EACCES || errno == EPERM)
            return std::nullopt;
        throw RegistryError("Cannot read " + file.path + ": " + ErrnoText(errno));
    }
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        RefuseNonRegular(file.path);
    std::string bytes;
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

void SaveHiveFile(const HiveFile& file, const Hive& hive)
{
    AtomicFileOptions options;
    struct stat old {};
    if (::stat(file.path.c_str(), &old) == 0) {
        options.mode = old.st_mode & 07777;
        // Root changing someone else's file gives it back to them.
        if (::geteuid() == 0 && (old.st_uid != 0 || old.st_gid != 0))
            options.owner = FileOwner{old.st_uid, old.st_gid};
    } else {
        options.mode = file.rootName == "HKEY_CURRENT_USER" ? 0600 : 0644;
    }
    try {
        ReplaceFileAtomically(file.path, FormatHive(hive), options);
    } catch (const AtomicFileError& error) {
        throw RegistryError(error.what());
    }
}

std::string HiveFileStamp(const HiveFile& file)
{
    struct stat info {};
    if (::stat(file.path.c_str(), &info) != 0)
        return file.path + " missing";
    return file.path + " " + std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + " " +
           std::to_string(info.st_size) + " " + std::to_string(info.st_mtim.tv_sec) + "." +
           std::to_string(info.st_mtim.tv_nsec) + " " + std::to_string(info.st_ctim.tv_sec) + "." +
           std::to_string(info.st_ctim.tv_nsec);
}

} // namespace registry
