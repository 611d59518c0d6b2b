#include "RegistryHive.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <unordered_set>

#include "TextHelpers.h"

namespace registry {

namespace {

constexpr std::string_view Header = "Windows Registry Editor Version 5.00";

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

// Both case-folded.
bool IsAtOrBelow(std::string_view path, std::string_view ancestor)
{
    if (ancestor.empty())
        return true;
    return path.starts_with(ancestor) && (path.size() == ancestor.size() || path[ancestor.size()] == '\\');
}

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

void AppendHex(std::string& out, std::size_t column, const std::vector<unsigned char>& data, const std::string& lineEnd)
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
            out += "\\" + lineEnd + "  ";
            column = 2;
        }
    }
}

// The lines of one value, each ending in `lineEnd`.
std::string ValueLines(const std::string& name, const Value& value, const std::string& lineEnd)
{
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
        AppendHex(line, line.size(), value.data, lineEnd);
    }
    return line + lineEnd;
}

} // namespace

// ---- reading ----

class HiveParser {
public:
    HiveParser(const std::string& text, const std::string& rootName, const std::string& fileName)
        : text_(text), fileName_(fileName), hive_(rootName)
    {
        const auto newline = text_.find('\n');
        if (newline != std::string::npos && newline > 0 && text_[newline - 1] == '\r')
            hive_.form_.lineEnd = "\r\n";
    }

    Hive Run(HiveEncoding encoding)
    {
        hive_.form_.encoding = encoding;
        std::string line;
        bool seenHeader = false;
        while (NextLine(line)) {
            if (!seenHeader) {
                if (IsBlank(line) && text_.find_first_not_of(" \t\r\n") == std::string::npos)
                    break; // an empty file is an empty hive
                if (TrimRight(line) != Header)
                    Fail("the first line is not \"" + std::string(Header) + "\"");
                hive_.form_.header = std::move(raw_);
                seenHeader = true;
                continue;
            }
            if (IsBlank(line) || line[0] == ';')
                pending_.push_back(std::move(raw_));
            else if (line[0] == '[')
                KeyLine(line);
            else
                ValueLine(line);
        }
        hive_.form_.trailer = std::move(pending_);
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

    // `line` without its line end; raw_ keeps the line as it stands in the file.
    bool NextLine(std::string& line)
    {
        if (pos_ >= text_.size())
            return false;
        auto end = text_.find('\n', pos_);
        end = end == std::string::npos ? text_.size() : end + 1;
        raw_.assign(text_, pos_, end - pos_);
        line = raw_;
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        pos_ = end;
        ++lineNo_;
        return true;
    }

    [[noreturn]] void Fail(const std::string& what) const
    {
        throw RegistryError("Damaged settings file " + fileName_ + ", line " + std::to_string(lineNo_) + ": " + what);
    }

    void KeyLine(const std::string& text)
    {
        const std::string line = TrimRight(text);
        if (line.size() < 2 || line.back() != ']')
            Fail("a key line must end with ']'");
        const std::string name = line.substr(1, line.size() - 2);
        if (!name.empty() && name[0] == '-')
            Fail("key deletions do not belong in a settings file");
        const std::string& root = hive_.RootName();
        std::string path;
        if (SameTextAsciiNoCase(name, root)) {
            path.clear();
        } else if (name.size() > root.size() && name[root.size()] == '\\'
                   && SameTextAsciiNoCase(std::string_view(name).substr(0, root.size()), root)) {
            path = name.substr(root.size() + 1);
        } else {
            Fail("the key is not under " + root);
        }
        const auto normal = NormalizeKeyPath(path);
        if (!normal)
            Fail("the key path has an empty name in it");
        current_ = &hive_.InsertBlock(hive_.keys_.size(), *normal, std::move(raw_), std::move(pending_));
        pending_.clear();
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
        if (!current_)
            Fail("a value comes before the first key line");
        valueText_.clear();
        valueText_.push_back(std::move(raw_));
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
        // A name given twice stays twice, as in the file; lookups take the later line.
        current_->values.push_back(HiveValue{std::move(name), std::move(value), std::move(pending_), std::move(valueText_)});
        pending_.clear();
        valueText_.clear();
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
            valueText_.push_back(std::move(raw_));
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
    std::string raw_;
    std::vector<std::string> pending_;   // comment and blank lines not yet given to a key or value
    std::vector<std::string> valueText_; // the lines of the value being read
    HiveKey* current_ = nullptr;
};

// ---- the hive ----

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

std::vector<const HiveKey*> Hive::Keys() const
{
    std::vector<const HiveKey*> keys;
    keys.reserve(keys_.size());
    for (const auto& key : keys_)
        keys.push_back(key.get());
    return keys;
}

HiveKey& Hive::InsertBlock(std::size_t at, std::string path, std::string text, std::vector<std::string> leading)
{
    auto block = std::make_unique<HiveKey>();
    block->path = std::move(path);
    block->text = std::move(text);
    block->leading = std::move(leading);
    HiveKey& key = *block;
    keys_.insert(keys_.begin() + static_cast<std::ptrdiff_t>(at), std::move(block));

    const std::string folded = AsciiUpper(key.path);
    blocks_[folded].push_back(&key);
    // The key and every parent it implies exist from now on.
    const auto mark = [&](std::size_t length) {
        Known& known = known_[folded.substr(0, length)];
        if (known.blocks++ == 0)
            known.spelling = key.path.substr(0, length);
    };
    for (std::size_t i = 0; i < folded.size(); ++i)
        if (folded[i] == '\\')
            mark(i);
    if (!folded.empty())
        mark(folded.size());
    return key;
}

void Hive::Reindex()
{
    std::vector<std::unique_ptr<HiveKey>> keys = std::move(keys_);
    keys_.clear();
    blocks_.clear();
    known_.clear();
    for (auto& key : keys) {
        HiveKey& added = InsertBlock(keys_.size(), std::move(key->path), std::move(key->text), std::move(key->leading));
        added.values = std::move(key->values);
    }
}

bool Hive::HasKey(const std::string& path) const { return path.empty() || known_.contains(AsciiUpper(path)); }

bool Hive::CreateKey(const std::string& path)
{
    if (HasKey(path))
        return false;
    const std::string folded = AsciiUpper(path);
    // Spelled as the existing part of the path already is, and placed after the last block of the
    // nearest existing parent, so a branch stays together in the file.
    std::string spelled = path;
    std::string parent;
    for (std::size_t i = folded.size(); i-- > 0;) {
        if (folded[i] != '\\')
            continue;
        if (const auto it = known_.find(folded.substr(0, i)); it != known_.end()) {
            spelled = it->second.spelling + path.substr(i);
            parent = it->first;
            break;
        }
    }
    std::size_t at = keys_.size();
    if (!parent.empty()) {
        for (std::size_t k = 0; k < keys_.size(); ++k)
            if (IsAtOrBelow(AsciiUpper(keys_[k]->path), parent))
                at = k + 1;
    }
    InsertBlock(at, spelled, {}, {form_.lineEnd});
    return true;
}

HiveKey& Hive::BlockFor(const std::string& path)
{
    const std::string folded = AsciiUpper(path);
    if (const auto it = blocks_.find(folded); it != blocks_.end() && !it->second.empty())
        return *it->second.back();
    if (CreateKey(path))
        return *blocks_[folded].back();
    // The root, or a key implied by the keys below it: its own block goes before the first of them.
    std::size_t at = 0;
    if (!folded.empty())
        while (at < keys_.size() && !IsAtOrBelow(AsciiUpper(keys_[at]->path), folded))
            ++at;
    const std::string spelled = folded.empty() ? std::string() : known_.at(folded).spelling;
    return InsertBlock(at, spelled, {}, {form_.lineEnd});
}

HiveValue* Hive::Locate(const std::string& path, const std::string& name) const
{
    const auto it = blocks_.find(AsciiUpper(path));
    if (it == blocks_.end())
        return nullptr;
    for (auto block = it->second.rbegin(); block != it->second.rend(); ++block)
        for (auto value = (*block)->values.rbegin(); value != (*block)->values.rend(); ++value)
            if (SameTextAsciiNoCase(value->name, name))
                return &*value;
    return nullptr;
}

const Value* Hive::FindValue(const std::string& path, const std::string& name) const
{
    const HiveValue* value = Locate(path, name);
    return value ? &value->value : nullptr;
}

bool Hive::SetValue(const std::string& path, const std::string& name, const Value& value)
{
    if (HiveValue* existing = Locate(path, name)) {
        if (existing->value == value)
            return false;
        existing->value = value;
        existing->text.clear(); // only this value's lines are written anew
        return true;
    }
    BlockFor(path).values.push_back(HiveValue{name, value, {}, {}});
    return true;
}

bool Hive::DeleteValue(const std::string& path, const std::string& name)
{
    const auto it = blocks_.find(AsciiUpper(path));
    if (it == blocks_.end())
        return false;
    std::size_t erased = 0;
    for (HiveKey* block : it->second)
        erased += std::erase_if(block->values, [&](const HiveValue& value) { return SameTextAsciiNoCase(value.name, name); });
    return erased > 0;
}

bool Hive::DeleteTree(const std::string& path)
{
    if (path.empty())
        return false;
    const std::string folded = AsciiUpper(path);
    // The parent stays, though it may have existed only through the keys removed here.
    const auto slash = folded.rfind('\\');
    const auto parent = slash == std::string::npos ? known_.end() : known_.find(folded.substr(0, slash));
    const std::string parentSpelling = parent == known_.end() ? std::string() : parent->second.spelling;
    if (std::erase_if(keys_, [&](const auto& key) { return IsAtOrBelow(AsciiUpper(key->path), folded); }) == 0)
        return false;
    Reindex();
    if (!parentSpelling.empty())
        CreateKey(parentSpelling);
    return true;
}

std::vector<std::string> Hive::ValueNames(const std::string& path) const
{
    std::vector<std::string> names;
    const auto it = blocks_.find(AsciiUpper(path));
    if (it == blocks_.end())
        return names;
    std::unordered_set<std::string> seen;
    for (const HiveKey* block : it->second)
        for (const auto& value : block->values)
            if (seen.insert(AsciiUpper(value.name)).second)
                names.push_back(value.name);
    return names;
}

std::vector<std::string> Hive::SubKeyNames(const std::string& path) const
{
    const std::string prefix = path.empty() ? std::string() : AsciiUpper(path) + "\\";
    std::vector<std::string> names;
    std::unordered_set<std::string> seen;
    for (const auto& key : keys_) {
        if (key->path.size() <= prefix.size() || !SameTextAsciiNoCase(std::string_view(key->path).substr(0, prefix.size()), prefix))
            continue;
        const std::string rest = key->path.substr(prefix.size());
        std::string name = rest.substr(0, rest.find('\\'));
        if (seen.insert(AsciiUpper(name)).second)
            names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return LessAsciiNoCase(a, b); });
    return names;
}

// ---- the text ----

Hive ParseHive(std::string_view bytes, const std::string& rootName, const std::string& fileName)
{
    std::string text;
    HiveEncoding encoding = HiveEncoding::Utf8;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
        if (bytes.size() % 2 != 0)
            throw RegistryError("Damaged settings file " + fileName + ", line 1: UTF-16 text of odd length");
        text = Utf16BytesToUtf8(reinterpret_cast<const unsigned char*>(bytes.data()) + 2, bytes.size() - 2);
        encoding = HiveEncoding::Utf16Le;
    } else if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE && static_cast<unsigned char>(bytes[1]) == 0xFF) {
        throw RegistryError("Damaged settings file " + fileName + ", line 1: big-endian UTF-16 is not supported");
    } else if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        text = std::string(bytes.substr(3));
        encoding = HiveEncoding::Utf8WithBom;
    } else {
        text = std::string(bytes);
    }
    return HiveParser(text, rootName, fileName).Run(encoding);
}

std::string FormatHive(const Hive& hive)
{
    const HiveTextForm& form = hive.Form();
    std::string out;
    // Every line as read keeps its own line end; only a last line without one gets one when
    // something comes after it.
    const auto put = [&](const std::string& line) {
        if (!out.empty() && out.back() != '\n')
            out += form.lineEnd;
        out += line;
    };
    put(form.header.empty() ? std::string(Header) + form.lineEnd : form.header);
    for (const HiveKey* key : hive.Keys()) {
        for (const auto& line : key->leading)
            put(line);
        put(key->text.empty() ? "[" + hive.RootName() + (key->path.empty() ? "" : "\\" + key->path) + "]" + form.lineEnd
                              : key->text);
        for (const auto& value : key->values) {
            for (const auto& line : value.leading)
                put(line);
            if (value.text.empty())
                put(ValueLines(value.name, value.value, form.lineEnd));
            else
                for (const auto& line : value.text)
                    put(line);
        }
    }
    for (const auto& line : form.trailer)
        put(line);

    switch (form.encoding) {
    case HiveEncoding::Utf8:
        return out;
    case HiveEncoding::Utf8WithBom:
        return "\xEF\xBB\xBF" + out;
    case HiveEncoding::Utf16Le: {
        const auto units = Utf8ToUtf16Bytes(out);
        return std::string("\xFF\xFE", 2) + std::string(units.begin(), units.end());
    }
    }
    return out;
}

} // namespace registry
