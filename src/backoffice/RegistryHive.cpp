#include "RegistryHive.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace registry {

namespace {

constexpr std::string_view Header = "Windows Registry Editor Version 5.00";

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsAtOrBelow(const std::string& path, const std::string& ancestor)
{
    if (ancestor.empty())
        return true;
    if (path.size() == ancestor.size())
        return SameName(path, ancestor);
    return path.size() > ancestor.size() && path[ancestor.size()] == '\\'
           && SameName(path.substr(0, ancestor.size()), ancestor);
}

std::vector<std::string> SplitPath(const std::string& path)
{
    std::vector<std::string> parts;
    if (path.empty())
        return parts;
    std::size_t start = 0;
    for (;;) {
        const auto slash = path.find('\\', start);
        parts.push_back(path.substr(start, slash - start));
        if (slash == std::string::npos)
            return parts;
        start = slash + 1;
    }
}

// ---- reading ----

class Parser {
public:
    Parser(const std::string& text, const std::string& rootName, const std::string& fileName)
        : text_(text), fileName_(fileName), hive_(rootName)
    {
    }

    Hive Run()
    {
        std::string line;
        bool seenHeader = false;
        while (NextLine(line)) {
            if (!seenHeader) {
                if (IsBlank(line) && text_.find_first_not_of(" \t\r\n") == std::string::npos)
                    break; // an empty file is an empty hive
                if (TrimRight(line) != Header)
                    Fail("the first line is not \"" + std::string(Header) + "\"");
                seenHeader = true;
                continue;
            }
            if (IsBlank(line) || line[0] == ';')
                continue;
            if (line[0] == '[')
                KeyLine(line);
            else
                ValueLine(line);
        }
        return std::move(hive_);
    }

private:
    static bool IsBlank(const std::string& line) { return line.find_first_not_of(" \t") == std::string::npos; }

    static std::string TrimRight(std::string s)
    {
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
            s.pop_back();
        return s;
    }

    bool NextLine(std::string& line)
    {
        if (pos_ >= text_.size())
            return false;
        auto end = text_.find('\n', pos_);
        if (end == std::string::npos)
            end = text_.size();
        line = text_.substr(pos_, end - pos_);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        pos_ = end + 1;
        ++lineNo_;
        return true;
    }

    [[noreturn]] void Fail(const std::string& what) const
    {
        throw RegistryError("Damaged settings file " + fileName_ + ", line " + std::to_string(lineNo_) + ": " + what);
    }

    void KeyLine(const std::string& raw)
    {
        const std::string line = TrimRight(raw);
        if (line.size() < 2 || line.back() != ']')
            Fail("a key line must end with ']'");
        const std::string name = line.substr(1, line.size() - 2);
        if (!name.empty() && name[0] == '-')
            Fail("key deletions do not belong in a settings file");
        const std::string& root = hive_.RootName();
        std::string path;
        if (SameName(name, root)) {
            path.clear();
        } else if (name.size() > root.size() && name[root.size()] == '\\' && SameName(name.substr(0, root.size()), root)) {
            path = name.substr(root.size() + 1);
        } else {
            Fail("the key is not under " + root);
        }
        const auto normal = NormalizeKeyPath(path);
        if (!normal)
            Fail("the key path has an empty name in it");
        currentKey_ = *normal;
        hive_.CreateKey(currentKey_);
        haveKey_ = true;
    }

    // A quoted text starting at `i` (on the opening quote); `i` ends after the closing quote.
    std::string Quoted(const std::string& line, std::size_t& i) const
    {
        std::string out;
        for (++i; i < line.size(); ++i) {
            const char c = line[i];
            if (c == '"') {
                ++i;
                return out;
            }
            if (c == '\\') {
                if (i + 1 >= line.size() || (line[i + 1] != '\\' && line[i + 1] != '"'))
                    Fail("a backslash in quotes must be followed by \\ or \"");
                out += line[++i];
            } else {
                out += c;
            }
        }
        Fail("a quoted text has no closing quote");
    }

    void ValueLine(const std::string& line)
    {
        if (!haveKey_)
            Fail("a value comes before the first key line");
        std::size_t i = 0;
        std::string name;
        if (line[0] == '@') {
            i = 1;
        } else if (line[0] == '"') {
            name = Quoted(line, i);
        } else {
            Fail("expected a key line, a quoted value name or @");
        }
        if (i >= line.size() || line[i] != '=')
            Fail("expected '=' after the value name");
        ++i;
        const std::string data = line.substr(i);
        Value value;
        if (!data.empty() && data[0] == '"') {
            std::size_t j = 0;
            const std::string text = Quoted(data, j);
            if (!IsBlank(data.substr(j)))
                Fail("unexpected text after the closing quote");
            value = StringValue(text);
        } else if (data.rfind("dword:", 0) == 0) {
            const std::string digits = TrimRight(data.substr(6));
            if (digits.empty() || digits.size() > 8 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                Fail("dword: needs one to eight hexadecimal digits");
            value = DwordValue(static_cast<std::int32_t>(std::stoul(digits, nullptr, 16)));
        } else if (data.rfind("hex", 0) == 0) {
            value = HexValue(data);
        } else if (TrimRight(data) == "-") {
            Fail("value deletions do not belong in a settings file");
        } else {
            Fail("unrecognised value data");
        }
        hive_.SetValue(currentKey_, name, value);
    }

    Value HexValue(const std::string& data)
    {
        Value value{TypeBinary, {}};
        std::size_t i = 3;
        if (i < data.size() && data[i] == '(') {
            const auto close = data.find(')', i);
            const std::string digits = close == std::string::npos ? std::string() : data.substr(i + 1, close - i - 1);
            if (digits.empty() || digits.size() > 8 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                Fail("hex( needs a hexadecimal type number and ')'");
            value.type = static_cast<std::uint32_t>(std::stoul(digits, nullptr, 16));
            i = close + 1;
        }
        if (i >= data.size() || data[i] != ':')
            Fail("expected ':' after hex");
        std::string rest = data.substr(i + 1);
        for (;;) {
            rest = TrimRight(rest);
            const bool more = !rest.empty() && rest.back() == '\\';
            if (more)
                rest.pop_back();
            HexBytes(rest, value.data, more);
            if (!more)
                return value;
            if (!NextLine(rest))
                Fail("the file ends inside a continued hex value");
        }
    }

    // Comma-separated bytes of one physical line; a continued line ends in a comma.
    void HexBytes(const std::string& part, std::vector<unsigned char>& out, bool continued)
    {
        std::size_t i = part.find_first_not_of(" \t");
        if (i == std::string::npos)
            return;
        for (;;) {
            std::size_t j = i;
            while (j < part.size() && std::isxdigit(static_cast<unsigned char>(part[j])))
                ++j;
            if (j == i || j - i > 2)
                Fail("expected a hexadecimal byte");
            out.push_back(static_cast<unsigned char>(std::stoul(part.substr(i, j - i), nullptr, 16)));
            while (j < part.size() && (part[j] == ' ' || part[j] == '\t'))
                ++j;
            if (j == part.size()) {
                if (continued)
                    Fail("a continued hex line must end with a comma before the backslash");
                return;
            }
            if (part[j] != ',')
                Fail("expected ',' between hexadecimal bytes");
            i = part.find_first_not_of(" \t", j + 1);
            if (i == std::string::npos)
                return; // a trailing comma: the data goes on, or ends here as the export tool writes it
        }
    }

    const std::string& text_;
    const std::string& fileName_;
    Hive hive_;
    std::size_t pos_ = 0;
    int lineNo_ = 0;
    std::string currentKey_;
    bool haveKey_ = false;
};

// ---- writing ----

std::string Escaped(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out;
}

// A REG_SZ is written as a quoted text only when that text reads back to exactly the same bytes.
bool FitsQuoted(const Value& value, std::string& text)
{
    if (value.type != TypeString)
        return false;
    text = ValueToString(value, {});
    return text.find_first_of("\r\n") == std::string::npos && StringValue(text).data == value.data;
}

void AppendHex(std::string& out, std::size_t column, const std::vector<unsigned char>& data)
{
    // Wrapped with a backslash once a line reaches 77 columns and continued after two spaces, so no
    // line passes 80 columns, as in an export taken on Windows.
    for (std::size_t i = 0; i < data.size(); ++i) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", data[i]);
        out += digits;
        if (i + 1 == data.size())
            break;
        out += ',';
        column += 3;
        if (column >= 77) {
            out += "\\\n  ";
            column = 2;
        }
    }
}

} // namespace

std::optional<std::string> NormalizeKeyPath(const std::string& path)
{
    std::string normal = path;
    while (!normal.empty() && normal.back() == '\\')
        normal.pop_back();
    // Names with line breaks could not be written back to a hive file.
    if (normal.find_first_of("\r\n") != std::string::npos)
        return std::nullopt;
    for (const auto& part : SplitPath(normal))
        if (part.empty())
            return std::nullopt;
    return normal;
}

HiveKey* Hive::FindOwnEntry(const std::string& path)
{
    for (auto& key : keys_)
        if (SameName(key.path, path))
            return &key;
    return nullptr;
}

const HiveKey* Hive::FindOwnEntry(const std::string& path) const
{
    return const_cast<Hive*>(this)->FindOwnEntry(path);
}

bool Hive::HasKey(const std::string& path) const
{
    if (path.empty())
        return true;
    return std::any_of(keys_.begin(), keys_.end(), [&](const HiveKey& key) { return IsAtOrBelow(key.path, path); });
}

bool Hive::CreateKey(const std::string& path)
{
    bool added = false;
    std::string current;
    for (const auto& part : SplitPath(path)) {
        const std::string parent = current;
        std::string wanted = current.empty() ? part : current + "\\" + part;
        if (const HiveKey* own = FindOwnEntry(wanted)) {
            current = own->path;
            continue;
        }
        // An implied key keeps the spelling of the key below it.
        for (const auto& key : keys_)
            if (IsAtOrBelow(key.path, wanted)) {
                wanted = key.path.substr(0, wanted.size());
                break;
            }
        auto insertAt = keys_.end();
        for (auto it = keys_.begin(); it != keys_.end(); ++it)
            if (IsAtOrBelow(it->path, parent))
                insertAt = it + 1;
        keys_.insert(insertAt, HiveKey{wanted, {}});
        current = wanted;
        added = true;
    }
    return added;
}

const Value* Hive::FindValue(const std::string& path, const std::string& name) const
{
    const HiveKey* key = FindOwnEntry(path);
    if (!key)
        return nullptr;
    for (const auto& value : key->values)
        if (SameName(value.name, name))
            return &value.value;
    return nullptr;
}

bool Hive::SetValue(const std::string& path, const std::string& name, const Value& value)
{
    bool changed = CreateKey(path);
    HiveKey* key = FindOwnEntry(path);
    if (!key) { // values straight on the root
        key = &*keys_.insert(keys_.begin(), HiveKey{});
        changed = true;
    }
    for (auto& existing : key->values)
        if (SameName(existing.name, name)) {
            if (existing.value == value)
                return changed;
            existing.value = value;
            return true;
        }
    key->values.push_back(HiveValue{name, value});
    return true;
}

bool Hive::DeleteValue(const std::string& path, const std::string& name)
{
    HiveKey* key = FindOwnEntry(path);
    if (!key)
        return false;
    return std::erase_if(key->values, [&](const HiveValue& value) { return SameName(value.name, name); }) > 0;
}

bool Hive::DeleteTree(const std::string& path)
{
    if (path.empty())
        return false;
    return std::erase_if(keys_, [&](const HiveKey& key) { return IsAtOrBelow(key.path, path); }) > 0;
}

std::vector<std::string> Hive::ValueNames(const std::string& path) const
{
    std::vector<std::string> names;
    if (const HiveKey* key = FindOwnEntry(path))
        for (const auto& value : key->values)
            names.push_back(value.name);
    return names;
}

std::vector<std::string> Hive::SubKeyNames(const std::string& path) const
{
    std::vector<std::string> names;
    for (const auto& key : keys_) {
        if (key.path.empty() || !IsAtOrBelow(key.path, path) || SameName(key.path, path))
            continue;
        const std::string rest = key.path.substr(path.empty() ? 0 : path.size() + 1);
        const std::string name = rest.substr(0, rest.find('\\'));
        if (std::none_of(names.begin(), names.end(), [&](const std::string& n) { return SameName(n, name); }))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                            [](char x, char y) { return Upper(x) < Upper(y); });
    });
    return names;
}

Hive ParseHive(std::string_view bytes, const std::string& rootName, const std::string& fileName)
{
    std::string text;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
        if (bytes.size() % 2 != 0)
            throw RegistryError("Damaged settings file " + fileName + ", line 1: UTF-16 text of odd length");
        text = Utf16BytesToUtf8(reinterpret_cast<const unsigned char*>(bytes.data()) + 2, bytes.size() - 2);
    } else if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE && static_cast<unsigned char>(bytes[1]) == 0xFF) {
        throw RegistryError("Damaged settings file " + fileName + ", line 1: big-endian UTF-16 is not supported");
    } else if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        text = std::string(bytes.substr(3));
    } else {
        text = std::string(bytes);
    }
    return Parser(text, rootName, fileName).Run();
}

std::string FormatHive(const Hive& hive)
{
    std::string out = std::string(Header) + "\n";
    for (const auto& key : hive.Keys()) {
        out += "\n[" + hive.RootName() + (key.path.empty() ? "" : "\\" + key.path) + "]\n";
        for (const auto& [name, value] : key.values) {
            std::string line = name.empty() ? "@=" : "\"" + Escaped(name) + "\"=";
            std::string text;
            if (FitsQuoted(value, text)) {
                line += "\"" + Escaped(text) + "\"";
            } else if (value.type == TypeDword && value.data.size() == 4) {
                char digits[16];
                std::snprintf(digits, sizeof digits, "dword:%08x", static_cast<unsigned>(ValueToDword(value, name)));
                line += digits;
            } else {
                if (value.type == TypeBinary) {
                    line += "hex:";
                } else {
                    char prefix[24];
                    std::snprintf(prefix, sizeof prefix, "hex(%x):", static_cast<unsigned>(value.type));
                    line += prefix;
                }
                AppendHex(line, line.size(), value.data);
            }
            out += line + "\n";
        }
    }
    return out;
}

} // namespace registry
