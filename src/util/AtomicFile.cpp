/*
 * Replaces a file by writing a complete copy next to it and renaming that copy over it. Mode,
 * owner and contents are all set on the copy and synced before the rename, so the target's name
 * never leads to a half-written file. A guard object owns the copy's descriptor and path, and
 * removes the copy if any step throws before the rename.
 */
#include "AtomicFile.h"

#include "FileDescriptor.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string ErrnoText(int error) { return std::strerror(error); }

// The temporary file is removed unless it was renamed into place.
class TemporaryFile {
public:
    // mkstemp writes the chosen name back into path_, and pending_ reads fd_, so the members must
    // stay declared in this order.
    explicit TemporaryFile(std::string pattern)
        : path_(std::move(pattern)), fd_(::mkstemp(path_.data())), pending_(fd_.get() >= 0)
    {
    }
    ~TemporaryFile()
    {
        if (pending_)
            ::unlink(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    const std::string& path() const { return path_; }
    FileDescriptor& fd() { return fd_; }
    void MarkRenamed() { pending_ = false; }

private:
    std::string path_;
    FileDescriptor fd_;
    bool pending_;
};

[[noreturn]] void Fail(const std::string& what, const std::string& path, int error)
{
    throw AtomicFileError(what + " " + path + ": " + ErrnoText(error));
}

} // namespace

void ReplaceFileAtomically(const std::string& path, std::string_view contents, const AtomicFileOptions& options)
{
    const std::string& target = path;
    struct stat existing {};
    if (::lstat(target.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode))
        throw AtomicFileError("Cannot replace " + target + (S_ISLNK(existing.st_mode)
                                                                ? ": it is a symbolic link, which is not followed"
                                                                : ": it is not a regular file"));

    std::string folder = std::filesystem::path(target).parent_path().string();
    if (folder.empty())
        folder = ".";
    // Created in the target's own folder because rename cannot move a file across file systems.
    TemporaryFile temp(target + ".XXXXXX");
    if (temp.fd().get() < 0)
        Fail("Cannot write", target, errno);
    // mkstemp creates the file with mode 0600; fchmod sets the wanted mode without applying the
    // umask.
    if (::fchmod(temp.fd().get(), options.mode) != 0)
        Fail("Cannot set the permissions of", target, errno);
    if (options.owner && ::fchown(temp.fd().get(), options.owner->user, options.owner->group) != 0)
        Fail("Cannot keep the owner of", target, errno);
    if (!WriteAll(temp.fd().get(), contents) || ::fsync(temp.fd().get()) != 0)
        Fail("Cannot write", target, errno);
    // Released first so that the guard does not close the descriptor again; closed by hand because
    // close can still report a write error.
    if (::close(temp.fd().release()) != 0)
        Fail("Cannot write", target, errno);
    if (::rename(temp.path().c_str(), target.c_str()) != 0)
        Fail("Cannot replace", target, errno);
    temp.MarkRenamed();

    // The rename itself becomes durable with the folder. The file is in place whatever happens here,
    // and some file systems cannot sync a folder, so this is not reported.
    SyncFolder(folder);
}
