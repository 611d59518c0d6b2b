#pragma once
// Where the two hive files live on systems without a registry, and how they are read and changed.
//
// The machine root (HKEY_LOCAL_MACHINE) is /etc/meridel2020/machine.reg, writable only by root; the
// user root (HKEY_CURRENT_USER) is $XDG_CONFIG_HOME/meridel2020/user.reg (~/.config when unset).
// MERIDEL_REGISTRY_DIR, when set, puts both (machine.reg and user.reg) in that folder instead; the
// tests and the sample set-up use it.
#include <functional>
#include <optional>
#include <string>

#include "RegistryHive.h"

namespace registry {

struct HiveFile {
    std::string path;
    std::string rootName; // "HKEY_LOCAL_MACHINE" or "HKEY_CURRENT_USER"
};

HiveFile HiveFileFor(Root root);

// A missing file is an empty hive; a file this process may not read gives nothing.
// A damaged file raises RegistryError naming the file and line.
std::optional<Hive> LoadHiveFile(const HiveFile& file);

// Under the hive's lock: loads it, lets `change` edit it, and when `change` returns true replaces the
// file atomically. False, with nothing done, when this process may not write the hive. A damaged
// file raises RegistryError and is left as it is.
bool UpdateHiveFile(const HiveFile& file, const std::function<bool(Hive&)>& change);

} // namespace registry
