/*
 * Pushes a file's data or a folder's entries to the disk with fsync, and throws when the open or
 * the sync fails.
 */
#include "DurableFile.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

void Sync(const std::filesystem::path& path, int flags)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
    if (fd < 0)
        throw std::runtime_error("cannot open " + path.string() + " to sync it: " + std::strerror(errno));
    const bool synced = ::fsync(fd) == 0;
    // Saved first, since close() may change errno.
    const int error = errno;
    ::close(fd);
    if (!synced)
        throw std::runtime_error("cannot sync " + path.string() + ": " + std::strerror(error));
}

} // namespace

void SyncFileToDisk(const std::filesystem::path& file) { Sync(file, 0); }

// A bare file name has an empty parent path, which means the current folder.
void SyncFolderToDisk(const std::filesystem::path& folder) { Sync(folder.empty() ? "." : folder, O_DIRECTORY); }
