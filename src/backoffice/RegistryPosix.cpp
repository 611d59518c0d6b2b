#include <array>
#include <filesystem>
#include <functional>
#include <stdexcept>

#include "RegistryHiveFile.h"
#include "RegistryLayer.h"
#include "RegistryView32.h"

namespace registry {

namespace {

// The hive file of one root while an operation on it lives: read once, changed in memory, and
// written by the outer operation's Commit.
struct OpenHive {
    OpenHive(HiveFile f, Operation::Intent i) : file(std::move(f)), intent(i) {}

    HiveFile file;
    Operation::Intent intent;
    std::optional<HiveLock> lock; // held for a changing operation that may write the file
    bool writable = false;
    std::optional<Hive> hive; // empty when this process may not read the file
    bool dirty = false;
    int depth = 1;
};

// The outer operation of each root in this thread; joined operations only count themselves in.
thread_local std::array<std::unique_ptr<OpenHive>, 2> current;

std::unique_ptr<OpenHive>& Current(Root root) { return current[root == Root::LocalMachine ? 0 : 1]; }

std::unique_ptr<OpenHive> Open(Root root, Operation::Intent intent)
{
    auto open = std::make_unique<OpenHive>(HiveFileFor(root), intent);
    if (intent == Operation::Intent::Change) {
        std::error_code ignored;
        std::filesystem::create_directories(std::filesystem::path(open->file.path).parent_path(), ignored);
        open->lock.emplace(open->file);
        open->writable = open->lock->held() && MayReplaceHiveFile(open->file);
        if (!open->writable)
            open->lock.reset();
    }
    open->hive = LoadHiveFile(open->file);
    if (!open->hive)
        open->writable = false;
    return open;
}

// The operation this call belongs to: the one that lives, or one for this call alone.
class Scope {
public:
    Scope(Root root, Operation::Intent intent) : root_(root)
    {
        const OpenHive* open = Current(root).get();
        if (open && intent == Operation::Intent::Change && open->intent == Operation::Intent::Read)
            throw std::logic_error("a settings change inside a reading operation");
        if (!open)
            own_.emplace(root, intent);
    }
    OpenHive& hive() const { return *Current(root_); }
    void Commit()
    {
        if (own_)
            own_->Commit();
    }

private:
    Root root_;
    std::optional<Operation> own_;
};

// A key in a hive file. It holds only its path; the hive comes from the operation of each call.
class HiveFileKey : public Key {
public:
    HiveFileKey(Root root, std::string path, bool writable) : root_(root), path_(std::move(path)), writable_(writable) {}

    std::optional<Value> ReadValue(const std::string& name) override
    {
        Scope scope(root_, Operation::Intent::Read);
        if (const Value* value = Readable(scope).FindValue(path_, name))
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
        return Change("Failed to delete '" + name + "'", [&](Hive& hive) { return hive.DeleteValue(path_, name); });
    }

    bool DeleteSubKeyTree(const std::string& name) override
    {
        const auto sub = NormalizeKeyPath(name);
        if (!sub || sub->empty())
            return false;
        const std::string path = path_.empty() ? *sub : path_ + "\\" + *sub;
        return Change("Failed to delete key '" + name + "'", [&](Hive& hive) { return hive.DeleteTree(path); });
    }

    std::vector<std::string> ValueNames() override
    {
        Scope scope(root_, Operation::Intent::Read);
        return Readable(scope).ValueNames(path_);
    }

    std::vector<std::string> SubKeyNames() override
    {
        Scope scope(root_, Operation::Intent::Read);
        return Readable(scope).SubKeyNames(path_);
    }

private:
    const Hive& Readable(const Scope& scope) const
    {
        const OpenHive& open = scope.hive();
        if (!open.hive)
            throw RegistryError("Cannot read " + open.file.path);
        return *open.hive;
    }

    // True when `change` changed the hive.
    bool Change(const std::string& failure, const std::function<bool(Hive&)>& change)
    {
        if (!writable_)
            throw RegistryError(failure + ": access denied");
        Scope scope(root_, Operation::Intent::Change);
        OpenHive& open = scope.hive();
        if (!open.writable)
            throw RegistryError(failure + ": access denied");
        const bool changed = change(*open.hive);
        open.dirty = open.dirty || changed;
        scope.Commit();
        return changed;
    }

    Root root_;
    std::string path_;
    bool writable_;
};

} // namespace

Operation::Operation(Root root, Intent intent) : root_(root)
{
    if (const auto& open = Current(root)) {
        ++open->depth;
        return;
    }
    Current(root) = Open(root, intent);
    outer_ = true;
}

Operation::~Operation()
{
    auto& open = Current(root_);
    if (--open->depth == 0)
        open.reset();
}

void Operation::Commit()
{
    OpenHive& open = *Current(root_);
    if (!outer_ || !open.dirty)
        return;
    SaveHiveFile(open.file, *open.hive);
    open.dirty = false;
}

std::unique_ptr<Key> OpenKey(Root root, const std::string& path, Access access)
{
    const auto normal = NormalizeKeyPath(path);
    if (!normal)
        return nullptr;
    Scope scope(root, access == Access::Read ? Operation::Intent::Read : Operation::Intent::Change);
    OpenHive& open = scope.hive();
    if (!open.hive || (access != Access::Read && !open.writable))
        return nullptr;
    const std::string where = root == Root::LocalMachine ? MachineKeyPath32(*open.hive, *normal) : *normal;
    if (access == Access::WriteCreate) {
        open.dirty = open.hive->CreateKey(where) || open.dirty;
        scope.Commit();
    } else if (!open.hive->HasKey(where)) {
        return nullptr;
    }
    return std::make_unique<HiveFileKey>(root, where, access != Access::Read);
}

std::string ChangeStamp(Root root, const std::string&) { return HiveFileStamp(HiveFileFor(root)); }

} // namespace registry
