#include "PlainFile.h"

#include <cerrno>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

[[noreturn]] void Refuse(const std::string& path, bool link)
{
    throw NotAPlainFile(link ? path + " is a symbolic link; it is not followed. Remove it, then try again."
                             : path + " is not a plain file. Remove it, then try again.");
}

} // namespace

FileDescriptor OpenPlainFile(const std::string& path, int flags, mode_t newFileMode)
{
    // Looked at first, so a device is never opened; O_NONBLOCK as well, so a FIFO put in its place
    // since cannot make the open wait for a writer.
    if (HoldsNoPlainFile(path)) {
        struct stat info {};
        Refuse(path, ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode));
    }
    const int base = (flags & ~O_CREAT) | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    bool made = false;
    int fd = -1;
    if ((flags & O_CREAT) != 0) {
        fd = ::open(path.c_str(), base | O_CREAT | O_EXCL, newFileMode);
        made = fd >= 0;
    }
    if (fd < 0 && ((flags & O_CREAT) == 0 || errno == EEXIST))
        fd = ::open(path.c_str(), base);
    if (fd < 0) {
        if (errno == ELOOP)
            Refuse(path, true);
        if (errno == ENXIO)
            Refuse(path, false); // a socket, or a FIFO with no reader
        return FileDescriptor(-1);
    }
    FileDescriptor file(fd);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        return FileDescriptor(-1);
    if (!S_ISREG(info.st_mode))
        Refuse(path, false);
    if (made && ::fchmod(file.get(), newFileMode) != 0)
        return FileDescriptor(-1);
    // Reads and writes on a plain file never wait anyway; clear the flag for the callers' sake.
    ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
    return FileDescriptor(file.release());
}

bool HoldsNoPlainFile(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
}

mode_t FileModeIn(const std::string& folder, mode_t otherwise)
{
    struct stat info {};
    const std::string where = folder.empty() ? "." : folder;
    if (::stat(where.c_str(), &info) == 0 && (info.st_mode & S_ISGID) != 0)
        return 0660;
    return otherwise;
}
