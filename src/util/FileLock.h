#pragma once
// An exclusive lock on a sidecar file ("<file>.lock") for one read-change-write of that file by
// several programs. The lock file is opened read-only, so every user who may read it can take the
// lock, whoever made it; it is a plain file or refused (PlainFile.h). The kernel drops the lock with
// a killed process. POSIX only.
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>

#include <sys/types.h>

class FileLockError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class FileLock {
public:
    // Takes the lock on `lockPath`, making the file with `newFileMode` when it is missing. Waits at
    // most `wait` for another holder (none: as long as it takes), then throws FileLockError naming
    // the file and `what` is changed. A link or non-plain file there throws NotAPlainFile. When the
    // file cannot be opened at all (no rights) the lock is not held and Failure() says why.
    FileLock(std::string lockPath, const std::string& what, mode_t newFileMode,
             std::optional<std::chrono::milliseconds> wait = std::nullopt);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool Held() const { return fd_ >= 0; }
    const std::string& Failure() const { return failure_; } // "Cannot open <file>: <why>"
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    std::string failure_;
    int fd_ = -1;
};
