#include "RegistryHiveFile.h"
#include "RegistryLayer.h"

namespace registry {

namespace {

// A key in a hive file. It holds only its path: every call reads the file anew, and every change is
// one locked, atomic replacement of the file.
class HiveFileKey : public Key {
public:
    HiveFileKey(HiveFile file, std::string path, bool writable)
        : file_(std::move(file)), path_(std::move(path)), writable_(writable)
    {
    }

    std::optional<Value> ReadValue(const std::string& name) override
    {
        const Hive hive = Load();
        if (const Value* value = hive.FindValue(path_, name))
            return *value;
        return std::nullopt;
    }

    void WriteValue(const std::string& name, const Value& value) override
    {
        if (name.find_first_of("\r\n") != std::string::npos)
            throw RegistryError("Failed to set data for '" + name + "': a value name cannot hold a line break");
        // A key deleted since it was opened comes back with the value.
        Change("Failed to set data for '" + name + "'", [&](Hive& hive) { return hive.SetValue(path_, name, value); });
    }

    bool DeleteValue(const std::string& name) override
    {
        bool deleted = false;
        Change("Failed to delete '" + name + "'", [&](Hive& hive) { return deleted = hive.DeleteValue(path_, name); });
        return deleted;
    }

    bool DeleteSubKeyTree(const std::string& name) override
    {
        const auto sub = NormalizeKeyPath(name);
        if (!sub || sub->empty())
            return false;
        const std::string path = path_.empty() ? *sub : path_ + "\\" + *sub;
        bool deleted = false;
        Change("Failed to delete key '" + name + "'", [&](Hive& hive) { return deleted = hive.DeleteTree(path); });
        return deleted;
    }

    std::vector<std::string> ValueNames() override { return Load().ValueNames(path_); }
    std::vector<std::string> SubKeyNames() override { return Load().SubKeyNames(path_); }

private:
    Hive Load() const
    {
        std::optional<Hive> hive = LoadHiveFile(file_);
        if (!hive)
            throw RegistryError("Cannot read " + file_.path);
        return std::move(*hive);
    }

    void Change(const std::string& failure, const std::function<bool(Hive&)>& change)
    {
        if (!writable_ || !UpdateHiveFile(file_, change))
            throw RegistryError(failure + ": access denied");
    }

    HiveFile file_;
    std::string path_;
    bool writable_;
};

} // namespace

std::unique_ptr<Key> OpenKey(Root root, const std::string& path, Access access)
{
    const auto normal = NormalizeKeyPath(path);
    if (!normal)
        return nullptr;
    HiveFile file = HiveFileFor(root);
    bool exists = false;
    switch (access) {
    case Access::Read:
        if (const auto hive = LoadHiveFile(file))
            exists = hive->HasKey(*normal);
        break;
    case Access::Write:
        if (!UpdateHiveFile(file, [&](Hive& hive) { exists = hive.HasKey(*normal); return false; }))
            return nullptr;
        break;
    case Access::WriteCreate:
        exists = UpdateHiveFile(file, [&](Hive& hive) { return hive.CreateKey(*normal); });
        break;
    }
    if (!exists)
        return nullptr;
    return std::make_unique<HiveFileKey>(std::move(file), *normal, access != Access::Read);
}

} // namespace registry
