/*
 * Reads and writes the product's settings through the registry layer, under one root that the
 * constructor picks and later calls reuse. ReadString and WriteString carry the typed access: the
 * integer, float, command and last-used methods turn their values into text and pass through them,
 * so reading a missing value writes its default. A changing method opens an Operation before it
 * touches a key and commits it last, so an exception leaves before Commit. Methods that call one
 * another nest their Operations.
 */
#include "OrvixReg.h"

#include <memory>

#include "PathHelpers.h"
#include "RegistryLayer.h"
#include "SettingNumbers.h"
#include "TextHelpers.h"

using registry::Access;
using registry::OpenKey;
using registry::Operation;
using registry::Root;

namespace {

const std::string ProductKey = "SOFTWARE\\Kelvane\\Orvix";

std::string SectionPath(const std::string& section) { return section.empty() ? ProductKey : ProductKey + "\\" + section; }

Root RootFor(bool machineRoot) { return machineRoot ? Root::LocalMachine : Root::CurrentUser; }

int ParseIntegerOrThrow(const std::string& text)
{
    const auto number = ParseSettingInteger(text);
    if (!number)
        throw RegistryError("'" + text + "' is not a valid integer value");
    return *number;
}

double ParseFloatOrThrow(const std::string& text)
{
    // The separator is the locale's, the same one FormatSettingFloat is given, so text made by one
    // can be read by the other.
    const auto number = ParseSettingFloat(text, LocaleDecimalSeparator());
    if (!number)
        throw RegistryError("'" + text + "' is not a valid floating point value");
    return *number;
}

// The text of a stored string, or empty when the value is missing; stores nothing.
std::string StringOrEmpty(registry::Key& key, const std::string& name)
{
    const auto value = key.ReadValue(name);
    return value ? registry::ValueToString(*value, name) : std::string();
}

} // namespace

TOrvixReg::TOrvixReg()
{
    // Full access to the machine key, created when missing, means administrator rights; only their
    // lack leaves the user's own key. A machine root that cannot be read (a damaged file, a lock
    // held too long) raises, naming the file, rather than hide behind the user's settings.
    machineRoot_ = OpenKey(Root::LocalMachine, ProductKey, Access::WriteCreate) != nullptr;
}

TOrvixReg::~TOrvixReg() = default;

std::string TOrvixReg::ReadString(const std::string& section, const std::string& key, const std::string& defaultValue, int mode)
{
    const Root root = RootFor(machineRoot_);
    // A read asks for Change because it goes on to store what it read.
    Operation operation(root, Operation::Intent::Change);
    std::string result = defaultValue;
    std::optional<registry::Value> stored;
    if (auto opened = OpenKey(root, SectionPath(section), Access::Read)) {
        // A type that does not fit raises here; the key closes on the way out and nothing is written back.
        if (const auto value = opened->ReadValue(key)) {
            if (mode == 1)
                result = std::to_string(registry::ValueToDword(*value, key));
            else if (mode == 2)
                result = FormatSettingFloat(registry::ValueToDouble(*value, key), LocaleDecimalSeparator());
            else
                result = registry::ValueToString(*value, key);
            stored = value;
        }
    }
    if (stored) {
        // Stored again as it was read, type and bytes: the text of a double has 15 digits at most, and
        // an expandable string must stay one.
        if (auto opened = OpenKey(root, SectionPath(section), Access::WriteCreate))
            opened->WriteValue(key, *stored);
    } else {
        // Nothing was stored, so the default goes in, converted by mode: "0" with mode 2 is stored
        // as a double, while a default that is not a number raises here for mode 1 or 2.
        WriteString(section, key, result, mode);
    }
    operation.Commit();
    return result;
}

void TOrvixReg::WriteString(const std::string& section, const std::string& key, const std::string& value, int mode)
{
    // The text is converted before any key is opened, so one that does not parse raises without
    // creating the section.
    registry::Value stored;
    if (mode == 1)
        stored = registry::DwordValue(ParseIntegerOrThrow(value));
    else if (mode == 2)
        stored = registry::DoubleValue(ParseFloatOrThrow(value));
    else
        stored = registry::StringValue(value);
    const Root root = RootFor(machineRoot_);
    Operation operation(root, Operation::Intent::Change);
    if (auto opened = OpenKey(root, SectionPath(section), Access::WriteCreate))
        opened->WriteValue(key, stored);
    operation.Commit();
}

int TOrvixReg::ReadInteger(const std::string& section, const std::string& key, int defaultValue)
{
    return ParseSettingInteger(ReadString(section, key, std::to_string(defaultValue), 1)).value_or(defaultValue);
}

void TOrvixReg::WriteInteger(const std::string& section, const std::string& key, int value)
{
    WriteString(section, key, std::to_string(value), 1);
}

double TOrvixReg::readFloat(const std::string& section, const std::string& key)
{
    // A missing value is stored as 0 and returned as 0.0.
    return ParseSettingFloat(ReadString(section, key, "0", 2), LocaleDecimalSeparator()).value_or(0.0);
}

void TOrvixReg::writeFloat(const std::string& section, const std::string& key, double value)
{
    // The value goes through text of at most 15 digits, so 0.1 + 0.2 is stored as 0.3.
    WriteString(section, key, FormatSettingFloat(value, LocaleDecimalSeparator()), 2);
}

void TOrvixReg::deleteKey(const std::string& section, const std::string& key)
{
    const Root root = RootFor(machineRoot_);
    Operation operation(root, Operation::Intent::Change);
    // WriteCreate makes a missing section, so deleting from one leaves it behind, empty.
    if (auto opened = OpenKey(root, SectionPath(section), Access::WriteCreate))
        opened->DeleteValue(key);
    operation.Commit();
}

void TOrvixReg::deleteSection(const std::string& section)
{
    // Splits off the last name: "IDEx\Tool" gives parent "IDEx" and last "Tool", while "Database"
    // has the product key as its parent. An empty section, or one ending in a backslash, leaves no
    // last name and deletes nothing, which keeps the product key itself out of reach.
    const auto slash = section.rfind('\\');
    const std::string parent = slash == std::string::npos ? std::string() : section.substr(0, slash);
    const std::string last = slash == std::string::npos ? section : section.substr(slash + 1);
    if (last.empty())
        return;
    const Root root = RootFor(machineRoot_);
    Operation operation(root, Operation::Intent::Change);
    if (auto opened = OpenKey(root, SectionPath(parent), Access::WriteCreate))
        opened->DeleteSubKeyTree(last);
    operation.Commit();
}

void TOrvixReg::SetCommandSequence(const std::string& target, const std::string& command)
{
    WriteString("IDEx\\" + target, "COMMAND", command, 0);
}

std::string TOrvixReg::GetCommandSequence(const std::string& moduleName)
{
    // This outer Operation spans the read and the clearing below, which each open their own.
    Operation operation(RootFor(machineRoot_), Operation::Intent::Change);
    const std::string ownName = ExtractFileName(GetExeFileName());
    // Read before the clearing, since both may concern the same entry. An empty moduleName asks
    // for this program's own.
    const std::string result = ReadString("IDEx\\" + (moduleName.empty() ? ownName : moduleName), "COMMAND", "", 0);
    // Asking clears this program's own entry, whichever module was asked about.
    SetCommandSequence(ownName, "");
    operation.Commit();
    return result;
}

void TOrvixReg::GetValueNames(const std::string& section, std::vector<std::string>& list)
{
    // A section that cannot be opened leaves the caller's list as it was; otherwise the list is
    // replaced.
    const Root root = RootFor(machineRoot_);
    const Operation operation(root, Operation::Intent::Read);
    if (auto opened = OpenKey(root, SectionPath(section), Access::Read))
        list = opened->ValueNames();
}

void TOrvixReg::GetKeyNames(const std::string& section, std::vector<std::string>& list)
{
    const Root root = RootFor(machineRoot_);
    const Operation operation(root, Operation::Intent::Read);
    if (auto opened = OpenKey(root, SectionPath(section), Access::Read))
        list = opened->SubKeyNames();
}

int TOrvixReg::getDBDetails(std::vector<std::string>& pathList, const std::string& separator, const std::string& defaultDB)
{
    // The result is an index into pathList. With no name given it falls back to 0, even for an
    // empty list; a given name that is not found yields -1.
    int result = defaultDB.empty() ? 0 : -1;
    pathList.clear();
    const Root root = RootFor(machineRoot_);
    Operation operation(root, Operation::Intent::Change);
    const std::string current = lastUsedDB();
    const std::string listPath = SectionPath("Database\\List");
    const auto list = OpenKey(root, listPath, Access::Write);
    if (!list) {
        operation.Commit();
        return result;
    }
    const std::string wanted = AsciiUpper(defaultDB.empty() ? current : defaultDB);
    for (const auto& name : list->SubKeyNames()) {
        // An entry that cannot be opened is skipped and takes no index.
        const auto database = OpenKey(root, listPath + "\\" + name, Access::Write);
        if (!database)
            continue;
        const std::string localPath = StringOrEmpty(*database, "LocalPath");
        const std::string serverPath = StringOrEmpty(*database, "ServerPath");
        std::int32_t colour = 0;
        // Type and size are tested first so that a colour of another type counts as 0 instead of
        // raising and losing the whole list.
        if (const auto value = database->ReadValue("Colour"); value && value->type == registry::TypeDword && value->data.size() == 4)
            colour = registry::ValueToDword(*value, "Colour");
        pathList.push_back(name + separator + localPath + separator + serverPath + separator + std::to_string(colour));
        // pathList has just grown, so the index is its size less one: a match on the second entry
        // kept gives 1.
        if (AsciiUpper(name) == wanted)
            result = static_cast<int>(pathList.size()) - 1;
    }
    operation.Commit();
    return result;
}

std::string TOrvixReg::getLastUsedDBPath(bool server)
{
    Operation operation(RootFor(machineRoot_), Operation::Intent::Change);
    // Both reads store what they return, so a missing path is created as an empty string under
    // that database's key.
    const std::string path = ReadString("Database\\List\\" + lastUsedDB(), server ? "ServerPath" : "LocalPath", "", 0);
    operation.Commit();
    return path;
}

std::string TOrvixReg::lastUsedDB() { return AsciiUpper(ReadString("Database", "DefaultDatabase", "", 0)); }

void TOrvixReg::setLastUsedDB(const std::string& value) { WriteString("Database", "DefaultDatabase", value, 0); }

std::string TOrvixReg::lastUser() { return ReadString("", "LastUser", "", 0); }

void TOrvixReg::setLastUser(const std::string& value) { WriteString("", "LastUser", value, 0); }

int readRegInteger(const std::string& key, const std::string& section, int defaultValue)
{
    TOrvixReg reg;
    return reg.ReadInteger(section, key, defaultValue);
}
