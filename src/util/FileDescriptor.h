#pragma once
// A POSIX file descriptor closed with its owner, and the two things every careful writer here does
// with one: write all of a text, and sync a folder so a new name in it survives a power loss.
#include <string>
#include <string_view>
#include <utility>

#include <unistd.h>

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

// False, with errno set, when a write fails; interrupted writes go on.
bool WriteAll(int fd, std::string_view text);

// Syncs the folder's entries (a file just created or renamed in it). False, with errno set, when
// the folder cannot be opened or synced; callers for whom it is only best effort ignore that.
bool SyncFolder(const std::string& folder);
