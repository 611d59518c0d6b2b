/*
 * Writes whole texts to a descriptor and makes a folder's entries durable, with errno left to
 * explain a false result.
 */
#include "FileDescriptor.h"

#include <cerrno>

#include <fcntl.h>

bool WriteAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        // A write may take only part: with 4 of 10 bytes written, the next round sends the other
        // 6.
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool SyncFolder(const std::string& folder)
{
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    errno = error; // the close must not hide why the sync failed
    return synced;
}
