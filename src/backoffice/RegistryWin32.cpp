/*
 * Implements the registry layer on the Windows API. OpenKey hands out a Win32Key that owns one
 * open handle, and reads, writes, deletions and listings go through it. Names are converted to
 * UTF-16 on the way in and back to UTF-8 on the way out. A missing value or key is reported as an
 * ordinary result, while other API errors inside an open key throw RegistryError with the status
 * number.
 */
#include "RegistryLayer.h"

#include <windows.h>

namespace registry {

namespace {

// Every open asks for the 32-bit view, where the back office, a 32-bit program, keeps its settings.
constexpr REGSAM View = KEY_WOW64_32KEY;

// Relies on wchar_t being 16 bits wide, as it is on Windows: each pair of bytes, low byte first,
// becomes one element, and surrogate pairs stay two elements.
std::wstring Wide(const std::string& text)
{
    const auto bytes = Utf8ToUtf16Bytes(text);
    std::wstring out(bytes.size() / 2, L'\0');
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<wchar_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return out;
}

// Takes an explicit length, because the enumeration calls return one and it does not count the
// closing NUL.
std::string Narrow(const wchar_t* text, std::size_t length)
{
    std::vector<unsigned char> bytes(length * 2);
    for (std::size_t i = 0; i < length; ++i) {
        bytes[2 * i] = static_cast<unsigned char>(text[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<unsigned char>((text[i] >> 8) & 0xFF);
    }
    return Utf16BytesToUtf8(bytes.data(), bytes.size());
}

[[noreturn]] void Fail(const std::string& what, LSTATUS status)
{
    throw RegistryError(what + " (registry error " + std::to_string(status) + ")");
}

// Owns the handle from construction on and closes it in the destructor, so the handle given in
// must be open and must not be closed elsewhere.
class Win32Key : public Key {
public:
    explicit Win32Key(HKEY handle) : handle_(handle) {}
    ~Win32Key() override { ::RegCloseKey(handle_); }

    std::optional<Value> ReadValue(const std::string& name) override
    {
        const std::wstring wname = Wide(name);
        DWORD type = 0;
        DWORD size = 0;
        // With no buffer, the call only reports the size the data needs.
        LSTATUS status = ::RegQueryValueExW(handle_, wname.c_str(), nullptr, &type, nullptr, &size);
        std::vector<unsigned char> data;
        // The value may grow between the size query and the read. If 10 bytes were reported and 20
        // are there by now, the read returns ERROR_MORE_DATA with 20 in size, and the next turn
        // makes room for that.
        while (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) {
            data.resize(size);
            status = ::RegQueryValueExW(handle_, wname.c_str(), nullptr, &type, data.empty() ? nullptr : data.data(), &size);
            if (status == ERROR_SUCCESS) {
                // The value may also have shrunk meanwhile; without this cut, leftover bytes would
                // count as data.
                data.resize(size);
                return Value{type, std::move(data)};
            }
        }
        if (status == ERROR_FILE_NOT_FOUND)
            return std::nullopt;
        Fail("Failed to get data for '" + name + "'", status);
    }

    void WriteValue(const std::string& name, const Value& value) override
    {
        // The bytes go in as they are, so a string must already carry its closing NUL, as
        // StringValue adds it.
        const LSTATUS status = ::RegSetValueExW(handle_, Wide(name).c_str(), 0, value.type, value.data.data(),
                                                static_cast<DWORD>(value.data.size()));
        if (status != ERROR_SUCCESS)
            Fail("Failed to set data for '" + name + "'", status);
    }

    bool DeleteValue(const std::string& name) override
    {
        // Deleting something already absent is no error: the caller gets false and can tell it
        // from a real deletion.
        const LSTATUS status = ::RegDeleteValueW(handle_, Wide(name).c_str());
        if (status == ERROR_FILE_NOT_FOUND)
            return false;
        if (status != ERROR_SUCCESS)
            Fail("Failed to delete '" + name + "'", status);
        return true;
    }

    bool DeleteSubKeyTree(const std::string& name) override
    {
        if (name.empty())
            return false; // an empty name would empty this key itself
        // Removes the named key together with everything below it.
        const LSTATUS status = ::RegDeleteTreeW(handle_, Wide(name).c_str());
        if (status == ERROR_FILE_NOT_FOUND)
            return false;
        if (status != ERROR_SUCCESS)
            Fail("Failed to delete key '" + name + "'", status);
        return true;
    }

    std::vector<std::string> ValueNames() override { return Names(false); }
    std::vector<std::string> SubKeyNames() override { return Names(true); }

private:
    std::vector<std::string> Names(bool keys)
    {
        std::vector<std::string> names;
        std::vector<wchar_t> buffer(256);
        for (DWORD index = 0;;) {
            // The call uses length both ways: room in the buffer going in, characters written
            // coming out. It has to be set afresh for each call.
            DWORD length = static_cast<DWORD>(buffer.size());
            const LSTATUS status = keys ? ::RegEnumKeyExW(handle_, index, buffer.data(), &length, nullptr, nullptr, nullptr, nullptr)
                                        : ::RegEnumValueW(handle_, index, buffer.data(), &length, nullptr, nullptr, nullptr, nullptr);
            if (status == ERROR_NO_MORE_ITEMS)
                return names;
            // The index stays put, so the same name is asked for again with twice the room. Growth
            // ends at 65536 characters; after that ERROR_MORE_DATA is a failure like others.
            if (status == ERROR_MORE_DATA && buffer.size() < 65536) {
                buffer.resize(buffer.size() * 2);
                continue;
            }
            if (status != ERROR_SUCCESS)
                Fail(keys ? "Failed to list keys" : "Failed to list values", status);
            names.push_back(Narrow(buffer.data(), length));
            ++index;
        }
    }

    HKEY handle_;
};

} // namespace

// Returns null for every failure to open, a refused access as much as a missing key, so a caller
// cannot tell the two apart from the result.
std::unique_ptr<Key> OpenKey(Root root, const std::string& path, Access access)
{
    std::string trimmed = path;
    while (!trimmed.empty() && trimmed.back() == '\\')
        trimmed.pop_back();
    const HKEY parent = root == Root::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    const std::wstring wpath = Wide(trimmed);
    HKEY handle = nullptr;
    LSTATUS status;
    // Creates the key, and missing parents on the way, when it does not exist; the other two kinds
    // of access open only what is there.
    if (access == Access::WriteCreate)
        status = ::RegCreateKeyExW(parent, wpath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS | View,
                                   nullptr, &handle, nullptr);
    else
        status = ::RegOpenKeyExW(parent, wpath.c_str(), 0, (access == Access::Read ? KEY_READ : KEY_ALL_ACCESS) | View, &handle);
    if (status != ERROR_SUCCESS)
        return nullptr;
    return std::make_unique<Win32Key>(handle);
}

Operation::Operation(Root root, Intent) : root_(root) {}

Operation::~Operation() = default;

// Writes through a Win32Key reach the registry at once, so there is nothing left to do here, and
// an Operation dropped without Commit takes nothing back.
void Operation::Commit() {}

// Gives a text to compare for equality with an earlier one: the key's last write time, or a fixed
// word when the key cannot be opened or asked. The two halves of the time are not padded, so the
// texts do not sort by age.
std::string ChangeStamp(Root root, const std::string& path)
{
    const HKEY parent = root == Root::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    HKEY handle = nullptr;
    if (::RegOpenKeyExW(parent, Wide(path).c_str(), 0, KEY_QUERY_VALUE | View, &handle) != ERROR_SUCCESS)
        return "missing";
    FILETIME written{};
    const LSTATUS status = ::RegQueryInfoKeyW(handle, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                              nullptr, nullptr, nullptr, &written);
    ::RegCloseKey(handle);
    if (status != ERROR_SUCCESS)
        return "unknown";
    return std::to_string(written.dwHighDateTime) + ":" + std::to_string(written.dwLowDateTime);
}

} // namespace registry
