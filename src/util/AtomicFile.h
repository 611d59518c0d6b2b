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
// the folder. A target that exists and is not a regular file, a symbolic link included, is refused:
// links are never followed here (a caller that allows one resolves it first). Failures raise
// AtomicFileError naming the file; the target is then as it was.
void ReplaceFileAtomically(const std::string& path, std::string_view contents, const AtomicFileOptions& options);
