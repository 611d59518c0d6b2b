#pragma once
// One registry root held as a list of keys, and its text form: the registry export format
// ("Windows Registry Editor Version 5.00", [key] lines, "name"=data lines), so a hive file can be
// read and edited by hand and compared with an export taken on Windows.
//
// The hive remembers the text it was read from: comments, blank lines, the lines of every value, the
// encoding and the line ends. Writing it again changes only the lines of what was changed.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "RegistryLayer.h"

namespace registry {

struct HiveValue {
    std::string name; // empty for the default value ("@")
    Value value;
    std::vector<std::string> leading; // comment and blank lines before it, each with its line end
    std::vector<std::string> text;    // its lines as read, with their line ends; empty when written anew
};

// One [key] line and the values under it. A key named twice in a file has two blocks.
struct HiveKey {
    std::string path; // below the root, components joined by backslashes; empty for the root
    std::vector<HiveValue> values;
    std::vector<std::string> leading; // comment and blank lines before the key line
    std::string text;                 // the key line as read; empty when written anew
};

enum class HiveEncoding { Utf8, Utf8WithBom, Utf16Le };

// What ParseHive found of the text around the keys, and what FormatHive keeps.
struct HiveTextForm {
    HiveEncoding encoding = HiveEncoding::Utf8;
    std::string lineEnd = "\n";       // for lines written anew
    std::string header;               // the first line as read, with its line end; empty: written anew
    std::vector<std::string> trailer; // comment and blank lines after the last value
};

// Key and value names compare without regard to ASCII case and keep the spelling they were made with.
// A key exists when it has its own entry or when a key below it does, as a hand-written file may
// leave out the parents.
class Hive {
public:
    explicit Hive(std::string rootName) : rootName_(std::move(rootName)) {}
    Hive(Hive&&) = default;
    Hive& operator=(Hive&&) = default;

    const std::string& RootName() const { return rootName_; }
    // The key blocks in file order.
    std::vector<const HiveKey*> Keys() const;

    bool HasKey(const std::string& path) const;
    // Adds the key unless it exists, its missing parents implied by it; true when anything was added.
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

    HiveTextForm& Form() { return form_; }
    const HiveTextForm& Form() const { return form_; }

private:
    friend class HiveParser;

    struct Known {
        int blocks = 0;       // blocks at or below this path
        std::string spelling; // as the first of them spells it
    };

    // Adds a block at `at` (an index into keys_) and indexes it.
    HiveKey& InsertBlock(std::size_t at, std::string path, std::string text, std::vector<std::string> leading);
    // The key's last block, made when the key has none of its own.
    HiveKey& BlockFor(const std::string& path);
    // The value's last line in the file (a later line wins), or null.
    HiveValue* Locate(const std::string& path, const std::string& name) const;
    void Reindex();

    std::string rootName_;
    HiveTextForm form_;
    std::vector<std::unique_ptr<HiveKey>> keys_;
    std::unordered_map<std::string, std::vector<HiveKey*>> blocks_; // case-folded path -> its blocks
    std::unordered_map<std::string, Known> known_;                  // case-folded path -> existing key
};

// A key path without trailing backslashes; empty optional for a path with an empty name inside it.
std::optional<std::string> NormalizeKeyPath(const std::string& path);

// Reads a hive's text: UTF-8 (with or without a byte order mark) or UTF-16LE with its byte order mark.
// Damage raises RegistryError naming `fileName` and the line.
Hive ParseHive(std::string_view bytes, const std::string& rootName, const std::string& fileName);
// The bytes of a hive in its own encoding and line ends; ParseHive of them gives the same keys and
// values back, and a hive read from a file gives that file back unchanged.
std::string FormatHive(const Hive& hive);

} // namespace registry
