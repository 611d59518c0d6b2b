#pragma once
// Replacing a file's whole contents so that a reader, or a crash, only ever meets the old file or
// the new one. POSIX only.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <sys/types.h>

class AtomicFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct FileOwner {
    uid_t user;
    gid_t group;
};

struct AtomicFileOptions {
    mode_t mode = 0644; // given to the new file as it is: the process umask plays no part
    std::optional<FileOwner> owner;
};

// Writes `contents` to a new file beside the target, syncs it, renames it over the target and syncs
// the folder. A symbolic link is followed: the file it points to is replaced and the link stays. A
// target that exists and is not a regular file is refused. Failures raise AtomicFileError naming
// the file; the target is then as it was.
void ReplaceFileAtomically(const std::string& path, std::string_view contents, const AtomicFileOptions& options);

// The path with every symbolic link at its end followed (up to 40 of them), so a link that points
// to a file not made yet gives that file's path. Folders on the way are not resolved.
std::string FollowFileLinks(const std::string& path);
