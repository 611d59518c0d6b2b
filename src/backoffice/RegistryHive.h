#pragma once
// One registry root held as a list of keys, and its text form: the registry export format
// ("Windows Registry Editor Version 5.00", [key] lines, "name"=data lines), so a hive file can be
// read and edited by hand and compared with an export taken on Windows.
//
// The hive keeps the text it was read from, and where in it each key and value stands, with the
// comments and blank lines before them, the encoding and the line ends: writing it again changes
// only the lines of what was changed.
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "RegistryLayer.h"

namespace registry {

// A run of whole lines, with their line ends, in the text a hive was read from.
struct TextSpan {
    std::size_t offset = 0;
    std::size_t length = 0;
    bool empty() const { return length == 0; }
};

struct HiveValue {
    std::string name; // empty for the default value ("@")
    Value value;
    TextSpan leading; // comment and blank lines before it
    TextSpan text;    // its lines as read; empty when written anew
};

// One [key] line and the values under it. A key named twice in a file has two blocks.
struct HiveKey {
    std::string path; // below the root, components joined by backslashes; empty for the root
    std::vector<HiveValue> values;
    TextSpan leading;           // comment and blank lines before the key line
    TextSpan text;              // the key line as read; empty when written anew, after a blank line
    HiveKey* next = nullptr;    // the key's next block in the file
};

enum class HiveEncoding { Utf8, Utf8WithBom, Utf16Le };

// What ParseHive found around the keys, and what FormatHive keeps.
struct HiveTextForm {
    HiveEncoding encoding = HiveEncoding::Utf8;
    std::string source;         // the text read, as UTF-8
    std::string lineEnd = "\n"; // for lines written anew: the file's first line end
    TextSpan header;            // the first line; empty when written anew
    TextSpan trailer;           // comment and blank lines after the last value
};

// Names compared without regard to ASCII case.
struct FoldedHash {
    std::size_t operator()(std::string_view text) const;
};
struct FoldedEqual {
    bool operator()(std::string_view a, std::string_view b) const;
};

// Key and value names compare without regard to ASCII case and keep the spelling they were made with.
// A key exists when it has its own entry or when a key below it does, as a hand-written file may
// leave out the parents. Keys are found through an index of their paths, so a hive of many keys
// is read in linear time.
class Hive {
public:
    explicit Hive(std::string rootName) : rootName_(std::move(rootName)) {}
    Hive(Hive&&) = default;
    Hive& operator=(Hive&&) = default;

    const std::string& RootName() const { return rootName_; }
    // The key blocks in file order.
    const std::vector<HiveKey*>& Keys() const { return order_; }

    bool HasKey(std::string_view path) const;
    // Adds the key unless it exists, its missing parents implied by it; true when anything was added.
    bool CreateKey(const std::string& path);
    const Value* FindValue(std::string_view path, std::string_view name) const;
    // Creates the key when needed; true when the hive changed.
    bool SetValue(const std::string& path, const std::string& name, const Value& value);
    bool DeleteValue(std::string_view path, std::string_view name);
    // Removes the key and everything below it; true when anything was removed.
    bool DeleteTree(std::string_view path);
    // In the order they were added.
    std::vector<std::string> ValueNames(std::string_view path) const;
    // Sorted without regard to case, as the registry lists them.
    std::vector<std::string> SubKeyNames(std::string_view path) const;

    HiveTextForm& Form() { return form_; }
    const HiveTextForm& Form() const { return form_; }

private:
    friend class HiveParser;

    // Adds a block before position `at` of the file order.
    HiveKey& InsertBlock(std::size_t at, HiveKey key);
    void Index(HiveKey& key);
    void Reindex();
    // The spelling of an existing key, own or implied; empty when it does not exist.
    std::optional<std::string_view> Spelling(std::string_view path) const;
    // The key's last block, made when the key has none of its own.
    HiveKey& BlockFor(const std::string& path);
    // The value's last line in the file (a later line wins), or null.
    HiveValue* Locate(std::string_view path, std::string_view name) const;

    std::string rootName_;
    HiveTextForm form_;
    std::deque<HiveKey> storage_;  // never moves a key, so the indexes may point into them
    std::vector<HiveKey*> order_; // the blocks in file order
    // A key's first block, by path, and the parents the blocks imply; both point into the blocks' paths.
    std::unordered_map<std::string_view, HiveKey*, FoldedHash, FoldedEqual> blocks_;
    std::unordered_set<std::string_view, FoldedHash, FoldedEqual> parents_;
};

// A key path without trailing backslashes; empty optional for a path with an empty name inside it.
std::optional<std::string> NormalizeKeyPath(std::string_view path);

// Reads a hive's text: UTF-8 (with or without a byte order mark) or UTF-16LE with its byte order mark.
// Damage raises RegistryError naming `fileName` and the line.
Hive ParseHive(std::string_view bytes, const std::string& rootName, const std::string& fileName);
// The bytes of a hive in its own encoding and line ends; ParseHive of them gives the same keys and
// values back, and a hive read from a file and not changed gives that file back unchanged.
std::string FormatHive(const Hive& hive);

} // namespace registry
