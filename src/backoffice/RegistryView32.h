#pragma once
// The machine root as a 32-bit program sees it on 64-bit Windows, for hive files exported there:
// such an export lists a 32-bit program's keys under SOFTWARE\WOW6432Node.
#include <string>

#include "RegistryHive.h"

namespace registry {

// Where the machine key `path` lives in `hive`: the path itself when it exists; its twin under
// SOFTWARE\WOW6432Node when only that exists; for a key in neither, beside its nearest existing
// parent, so new keys of a 32-bit export join the others. Paths outside SOFTWARE stay as they are.
std::string MachineKeyPath32(const Hive& hive, const std::string& path);

} // namespace registry
