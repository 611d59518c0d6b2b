#include "RegistryHiveFile.h"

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

namespace registry {

namespace {

std::string ErrnoText(int error) { return std::strerror(error); }

std::string Folder(const std::string& path) { return std::filesystem::path(path).parent_path().string(); }

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// Writers take an exclusive lock on a sidecar file; the hive itself is only ever replaced by rename,
// so readers need no lock and always see a whole file.
class HiveLock {
public:
    explicit HiveLock(const std::string& hivePath) : fd_(::open((hivePath + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644))
    {
        if (fd_.get() < 0)
            return;
        while (::flock(fd_.get(), LOCK_EX) != 0)
            if (errno != EINTR)
                throw RegistryError("Cannot lock " + hivePath + ": " + ErrnoText(errno));
    }
    bool held() const { return fd_.get() >= 0; }

private:
    FileDescriptor fd_;
};

bool MayWrite(const std::string& path) { return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0; }

void WriteAll(int fd, const std::string& text, const std::string& path)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw RegistryError("Cannot write " + path + ": " + ErrnoText(errno));
        done += static_cast<std::size_t>(n);
    }
}

void ReplaceAtomically(const HiveFile& file, const std::string& text)
{
    const std::string folder = Folder(file.path);
    std::string temp = file.path + ".XXXXXX";
    FileDescriptor fd(::mkstemp(temp.data()));
    if (fd.get() < 0)
        throw RegistryError("Cannot write " + file.path + ": " + ErrnoText(errno));
    try {
        // Keep the mode and owner of the file being replaced; a new user hive is private.
        struct stat old {};
        if (::stat(file.path.c_str(), &old) == 0) {
            ::fchmod(fd.get(), old.st_mode & 07777);
            if (::geteuid() == 0 && (old.st_uid != 0 || old.st_gid != 0))
                if (::fchown(fd.get(), old.st_uid, old.st_gid) != 0)
                    throw RegistryError("Cannot keep the owner of " + file.path + ": " + ErrnoText(errno));
        } else {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            ::fchmod(fd.get(), (file.rootName == "HKEY_CURRENT_USER" ? 0600 : 0644) & ~mask);
        }
        WriteAll(fd.get(), text, file.path);
        if (::fsync(fd.get()) != 0 || ::close(fd.release()) != 0)
            throw RegistryError("Cannot write " + file.path + ": " + ErrnoText(errno));
        if (::rename(temp.c_str(), file.path.c_str()) != 0)
            throw RegistryError("Cannot replace " + file.path + ": " + ErrnoText(errno));
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0)
        ::fsync(dir.get());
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

std::optional<Hive> LoadHiveFile(const HiveFile& file)
{
    FileDescriptor fd(::open(file.path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return Hive(file.rootName);
        if (errno == EACCES || errno == EPERM)
            return std::nullopt;
        throw RegistryError("Cannot read " + file.path + ": " + ErrnoText(errno));
    }
    std::string bytes;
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

bool UpdateHiveFile(const HiveFile& file, const std::function<bool(Hive&)>& change)
{
    const std::string folder = Folder(file.path);
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const HiveLock lock(file.path);
    if (!lock.held() || !MayWrite(folder))
        return false;
    if (::access(file.path.c_str(), F_OK) == 0 && !MayWrite(file.path))
        return false;
    std::optional<Hive> hive = LoadHiveFile(file);
    if (!hive)
        return false;
    if (change(*hive))
        ReplaceAtomically(file, FormatHive(*hive));
    return true;
}

} // namespace registry
