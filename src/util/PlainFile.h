#pragma once
// Opening a file in a folder that other users write too (the program's state, its log, its
// settings): a symbolic link or anything but a plain file in the file's place is refused, never
// followed, so nobody can make another user's copy of the program write where they choose.
// POSIX only.
#include "FileDescriptor.h"

#include <stdexcept>
#include <string>

#include <sys/types.h>

// The file's place holds a symbolic link or something other than a plain file; the text names it.
class NotAPlainFile : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Opens `path` with `flags` (O_RDONLY, O_WRONLY | O_APPEND ...) and O_NOFOLLOW. With O_CREAT a file
// made here gets `newFileMode` exactly (fchmod: the umask plays no part), and its folder's group when
// the folder is setgid. Throws NotAPlainFile for a link or a non-plain file; any other failure gives
// a descriptor of -1 with errno set.
FileDescriptor OpenPlainFile(const std::string& path, int flags, mode_t newFileMode = 0644);

// Whether a link or a non-plain file stands at `path` (a missing one is neither).
bool HoldsNoPlainFile(const std::string& path);

// 0660 in a folder shared by a group (setgid, as the package makes them), so every member can
// change what another made; `otherwise` elsewhere.
mode_t FileModeIn(const std::string& folder, mode_t otherwise);
