/*
 * Takes an exclusive flock in the constructor and gives it up in the destructor. A file that
 * cannot be opened leaves the object without the lock, so callers check Held(), whereas a failed
 * or timed-out lock throws.
 */
#include "FileLock.h"

#include "PlainFile.h"

#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

FileLock::FileLock(std::string lockPath, const std::string& what, mode_t newFileMode,
                   std::optional<std::chrono::milliseconds> wait)
    : path_(std::move(lockPath))
{
    FileDescriptor file = OpenPlainFile(path_, O_RDONLY | O_CREAT, newFileMode);
    if (file.get() < 0) {
        failure_ = "Cannot open " + path_ + ": " + std::strerror(errno);
        return;
    }
    // Polled when there is a limit, so a holder that hangs cannot hang every other one with it.
    const auto deadline = std::chrono::steady_clock::now() + wait.value_or(std::chrono::milliseconds(0));
    // Without a limit flock itself blocks, so EWOULDBLOCK, and with it the use of wait->count()
    // below, comes only when `wait` has a value.
    const int how = wait ? LOCK_EX | LOCK_NB : LOCK_EX;
    while (::flock(file.get(), how) != 0) {
        const int error = errno;
        if (error == EINTR)
            continue;
        if (error != EWOULDBLOCK)
            throw FileLockError("Cannot lock " + path_ + ": " + std::strerror(error));
        if (std::chrono::steady_clock::now() >= deadline)
            throw FileLockError("Cannot change " + what + ": another program has held its lock " + path_ +
                                " for more than " + std::to_string(wait->count() / 1000) + " seconds");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Handed over last: if the constructor throws, ~FileLock does not run, and `file` closes the
    // descriptor.
    fd_ = file.release();
}

FileLock::~FileLock()
{
    if (fd_ >= 0)
        ::close(fd_); // closing releases the lock
}
