#pragma once
// One registry root held as a list of keys, and its text form: the registry export format
// ("Windows Registry Editor Version 5.00", [key] lines, "name"=data lines), so a hive file can be
// read and edited by hand and compared with an export taken on Windows.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "RegistryLayer.h"

namespace registry {

struct HiveValue {
    std::string name; // empty for the default value ("@")
    Value value;
};

struct HiveKey {
    std::string path; // below the root, components joined by backslashes; empty for the root
    std::vector<HiveValue> values;
};

// Key and value names compare without regard to ASCII case and keep the spelling they were made with.
// A key exists when it has its own entry or when a key below it does, as a hand-written file may
// leave out the parents.
class Hive {
public:
    explicit Hive(std::string rootName) : rootName_(std::move(rootName)) {}

    const std::string& RootName() const { return rootName_; }
    const std::vector<HiveKey>& Keys() const { return keys_; }

    bool HasKey(const std::string& path) const;
    // Adds the key and every missing parent; true when anything was added.
    bool CreateKey(const std::string& path);
    const Value* FindValue(const std::string& path, const std::string& name) const;
    // Creates the key when needed; true when the hive changed.
    bool SetValue(const std::string& path, const std::string& name, const Value& value);
    bool DeleteValue(const std::string& path, const std::string& name);
    // Removes the key and everything below it; true when anything was removed.
    bool DeleteTree(const std::string& path);
    // In the order they were added.
    std::vector<std::string> ValueNames(const std::string& path) const;
    // Sorted without regard to case, as the registry lists them.
    std::vector<std::string> SubKeyNames(const std::string& path) const;

private:
    HiveKey* FindOwnEntry(const std::string& path);
    const HiveKey* FindOwnEntry(const std::string& path) const;

    std::string rootName_;
    std::vector<HiveKey> keys_;
};

// A key path without trailing backslashes; empty optional for a path with an empty name inside it.
std::optional<std::string> NormalizeKeyPath(const std::string& path);

// Reads a hive's text: UTF-8 (with or without a byte order mark) or UTF-16LE with its byte order mark.
// Damage raises RegistryError naming `fileName` and the line.
Hive ParseHive(std::string_view bytes, const std::string& rootName, const std::string& fileName);
// The UTF-8 text of a hive; ParseHive of it gives the same keys and values back.
std::string FormatHive(const Hive& hive);

} // namespace registry
