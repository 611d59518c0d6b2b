#pragma once
// Where the two hive files live on systems without a registry, and how they are read and changed.
//
// The machine root (HKEY_LOCAL_MACHINE) is /etc/meridel2020/machine.reg, writable only by root; the
// user root (HKEY_CURRENT_USER) is $XDG_CONFIG_HOME/meridel2020/user.reg (~/.config when unset).
// MERIDEL_REGISTRY_DIR, when set, puts both (machine.reg and user.reg) in that folder instead; the
// tests and the sample set-up use it.
#include <chrono>
#include <optional>
#include <string>

#include "FileLock.h"
#include "RegistryHive.h"

namespace registry {

struct HiveFile {
    std::string path;
    std::string rootName; // "HKEY_LOCAL_MACHINE" or "HKEY_CURRENT_USER"
};

HiveFile HiveFileFor(Root root);

// How long a writer waits for another one to finish before giving up.
inline constexpr std::chrono::seconds HiveLockWait{5};

// Writers take an exclusive lock on a sidecar file (`<file>.lock`, opened read-only, never through a
// link); the hive itself is only ever replaced by rename, so readers need no lock and always see a
// whole file.
class HiveLock {
public:
    // Not held when the lock file cannot be made here (no rights); RegistryError naming the lock file
    // when another process holds it for longer than HiveLockWait, or when it is a link.
    explicit HiveLock(const HiveFile& file);
    bool held() const { return lock_ && lock_->Held(); }

private:
    std::optional<FileLock> lock_;
};

// The file that is read and written for `file`: its own path, or where a symbolic link in its place
// points, but only when the link and that file have one owner (as the kernel's protection of links
// in shared folders has it). Any other link raises RegistryError naming both.
std::string HiveFileTarget(const HiveFile& file);

// Whether this process may replace the file: rights to the folder of the file a link points to,
// and to that file when it exists.
bool MayReplaceHiveFile(const HiveFile& file);

// A missing file is an empty hive; a file this process may not read gives nothing. A path that is
// not a regular file (a FIFO, a device) is refused without being opened, and a damaged file raises
// RegistryError naming the file and line.
std::optional<Hive> LoadHiveFile(const HiveFile& file);

// Replaces the file atomically, through a symbolic link of the file's own owner to the file it points
// to. The file keeps its permissions and owner; a new user hive is private to the user, a new machine
// hive readable by all, or by its group in a folder shared by a group.
void SaveHiveFile(const HiveFile& file, const Hive& hive);

// The file's identity, size and times, or that it is missing.
std::string HiveFileStamp(const HiveFile& file);

} // namespace registry
