#pragma once
// The thin registry layer under TOrvixReg: keys opened one at a time and closed by their
// destructor, values carried as the registry stores them (type number and raw bytes).
// Windows uses the real registry in its 32-bit view; elsewhere the two roots are hive files.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "RegistryError.h"

namespace registry {

enum class Root { LocalMachine, CurrentUser };

enum class Access {
    Read,        // existing key, read rights only
    Write,       // existing key, full access
    WriteCreate  // full access, creating the key and every missing parent
};

// The registry's own type numbers, so hive files and the real registry agree.
inline constexpr std::uint32_t TypeString = 1;
inline constexpr std::uint32_t TypeExpandString = 2;
inline constexpr std::uint32_t TypeBinary = 3;
inline constexpr std::uint32_t TypeDword = 4;

struct Value {
    std::uint32_t type = TypeString;
    std::vector<unsigned char> data;

    bool operator==(const Value&) const = default;
};

class Key {
public:
    virtual ~Key() = default;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    // Empty when the value does not exist. The empty name is the key's default value.
    virtual std::optional<Value> ReadValue(const std::string& name) = 0;
    virtual void WriteValue(const std::string& name, const Value& value) = 0;
    // False when there was no such value.
    virtual bool DeleteValue(const std::string& name) = 0;
    // Deletes the subkey and everything below it; false when there was no such subkey.
    virtual bool DeleteSubKeyTree(const std::string& name) = 0;
    virtual std::vector<std::string> ValueNames() = 0;
    virtual std::vector<std::string> SubKeyNames() = 0;

protected:
    Key() = default;
};

// Null when the key is missing (and not to be created) or the rights do not allow the access.
// Throws RegistryError only for a store that cannot be read at all, such as a damaged hive file.
std::unique_ptr<Key> OpenKey(Root root, const std::string& path, Access access);

// One settings operation on a root: the keys opened and the calls made while it lives. On hive files
// the file is read once for the whole operation, a changing operation holds the file's lock from its
// start, and its changes are written, once, by Commit; an operation left without Commit (by an
// exception) changes nothing. An operation made while another on the same root lives in this
// thread joins that one, and only the outer one writes; a change inside a reading operation is a
// std::logic_error. On Windows every call goes to the registry at once and this does nothing.
class Operation {
public:
    enum class Intent { Read, Change };
    Operation(Root root, Intent intent);
    ~Operation();
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;
    void Commit();

private:
    Root root_;
    bool outer_ = false;
};

// A text that differs whenever the settings at `path` may have changed since it was taken: on hive
// files, the file's identity, size and times; on Windows, the key's last write time.
std::string ChangeStamp(Root root, const std::string& path);

// Conversions between texts (UTF-8) and stored values.
Value StringValue(const std::string& text, std::uint32_t type = TypeString);
Value DwordValue(std::int32_t number);
Value DoubleValue(double number);
// The text of a REG_SZ or REG_EXPAND_SZ value (never expanded); other types raise RegistryError.
std::string ValueToString(const Value& value, const std::string& name);
// A REG_DWORD of four bytes; other types raise RegistryError.
std::int32_t ValueToDword(const Value& value, const std::string& name);
// A REG_BINARY of exactly eight bytes; other types raise RegistryError.
double ValueToDouble(const Value& value, const std::string& name);

std::string Utf16BytesToUtf8(const unsigned char* bytes, std::size_t size);
std::vector<unsigned char> Utf8ToUtf16Bytes(const std::string& text);

// Registry names compare without regard to ASCII case.
bool SameName(const std::string& a, const std::string& b);

} // namespace registry
