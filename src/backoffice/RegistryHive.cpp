/*
 * Turns the text of an exported registry file into an editable tree and back, leaving untouched
 * lines as they were. ParseHive decodes the bytes to UTF-8 and runs HiveParser once; the key
 * blocks and values it builds remember the span of source text they came from. Edits on the Hive
 * blank that span or add entries without one, and FormatHive copies text where a span exists and
 * writes new lines where none does. storage_ owns the blocks, while order_, blocks_ and parents_
 * only refer to them, so a change to order_ must reach the two indexes as well.
 */
#include "RegistryHive.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "TextHelpers.h"

namespace registry {

namespace {

constexpr std::string_view Header = "Windows Registry Editor Version 5.00";

// The backslash test keeps "AB" from counting as below "A", while "A" and "A\B" both do. The empty
// ancestor is the root, which covers every path.
bool IsAtOrBelow(std::string_view path, std::string_view ancestor)
{
    if (ancestor.empty())
        return true;
    return path.size() >= ancestor.size() && (path.size() == ancestor.size() || path[ancestor.size()] == '\\')
           && SameTextAsciiNoCase(path.substr(0, ancestor.size()), ancestor);
}

std::string_view TrimRight(std::string_view s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

bool IsBlank(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

// True for an empty text as well, so callers that need a digit test for that first.
bool IsHex(std::string_view digits) { return digits.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos; }

// Callers pass at most eight digits, all hexadecimal, so the result fits 32 bits.
std::uint32_t HexNumber(std::string_view digits)
{
    std::uint32_t number = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), number, 16);
    return number;
}

// A path without trailing backslashes, or nothing when a name in it is empty.
std::optional<std::string_view> NormalPath(std::string_view path)
{
    while (!path.empty() && path.back() == '\\')
        path.remove_suffix(1);
    // Names with line breaks could not be written back to a hive file.
    if (path.find_first_of("\r\n") != std::string_view::npos)
        return std::nullopt;
    // After the trimming, "A\B\" is "A\B" and a path of backslashes alone is the root; "\A" and
    // "A\\B" are refused.
    if (!path.empty() && (path.front() == '\\' || path.find("\\\\") != std::string_view::npos))
        return std::nullopt;
    return path;
}

std::string Escaped(const std::string& text)
{
    std::string out;
    // A quote or backslash gets a backslash before it, which Quoted takes off again: C:\Temp is
    // written C:\\Temp.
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
    // Text with a line break would split the value's line, and bytes that StringValue would not
    // produce would be lost, so both go out as hex instead.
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
        // Each byte takes two digits and a comma. A continued line starts at column 2, so it holds
        // 25 bytes before the count reaches 2 + 25 * 3 = 77 and wraps.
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
        // The cast prints the two's complement bits, so -1 becomes dword:ffffffff; ValueLine casts
        // it back.
        std::snprintf(digits, sizeof digits, "dword:%08x", static_cast<unsigned>(ValueToDword(value, name)));
        line += digits;
    } else {
        // Data that the forms above cannot carry, such as a dword of three bytes, keeps its type
        // number in the prefix: hex(4):.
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

std::size_t FoldedHash::operator()(std::string_view text) const
{
    // Characters are upper-cased first because names that FoldedEqual calls equal must hash alike,
    // or a lookup would miss a key spelled in another case.
    std::size_t hash = 14695981039346656037ull; // FNV-1a
    for (const char c : text)
        hash = (hash ^ static_cast<unsigned char>(AsciiUpper(c))) * 1099511628211ull;
    return hash;
}

bool FoldedEqual::operator()(std::string_view a, std::string_view b) const { return SameTextAsciiNoCase(a, b); }

// ---- reading ----

class HiveParser {
public:
    HiveParser(std::string text, const std::string& rootName, const std::string& fileName)
        : fileName_(fileName), hive_(rootName)
    {
        // Spans are offsets into this copy, not pointers, so they hold after Run moves the hive
        // out.
        hive_.form_.source = std::move(text);
        const std::string& source = hive_.form_.source;
        // The first line's ending decides what new lines get; a file without a line break keeps
        // the Hive's own setting.
        const auto newline = source.find('\n');
        if (newline != std::string::npos && newline > 0 && source[newline - 1] == '\r')
            hive_.form_.lineEnd = "\r\n";
    }

    Hive Run(HiveEncoding encoding)
    {
        hive_.form_.encoding = encoding;
        const std::string_view source = hive_.form_.source;
        std::string_view line;
        bool seenHeader = false;
        while (NextLine(line)) {
            if (!seenHeader) {
                if (IsBlank(line) && source.find_first_not_of(" \t\r\n") == std::string_view::npos)
                    break; // an empty file is an empty hive
                if (TrimRight(line) != Header)
                    Fail("the first line is not \"" + std::string(Header) + "\"");
                hive_.form_.header = TextSpan{lineStart_, pos_ - lineStart_};
                seenHeader = true;
                continue;
            }
            if (IsBlank(line) || line[0] == ';') {
                // Only the start is noted: the run of blank and comment lines goes to whatever key
                // or value comes next, as its leading text, or to the trailer.
                if (pendingStart_ == npos)
                    pendingStart_ = lineStart_;
            } else if (line[0] == '[') {
                KeyLine(line);
            } else {
                ValueLine(line);
            }
        }
        hive_.form_.trailer = TakePending(source.size());
        // The hive is moved out, so a parser can run only once.
        return std::move(hive_);
    }

private:
    static constexpr std::size_t npos = std::string::npos;

    // `line` without its line end; lineStart_ and pos_ bound the line as it stands in the file.
    bool NextLine(std::string_view& line)
    {
        const std::string_view source = hive_.form_.source;
        if (pos_ >= source.size())
            return false;
        // For "AB\r\nC" the first call gives "AB" with lineStart_ 0 and pos_ 4, the second "C"
        // with pos_ 5; the last line needs no line break.
        lineStart_ = pos_;
        auto end = source.find('\n', pos_);
        end = end == npos ? source.size() : end + 1;
        line = source.substr(pos_, end - pos_);
        if (!line.empty() && line.back() == '\n')
            line.remove_suffix(1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        pos_ = end;
        ++lineNo_;
        return true;
    }

    // The comment and blank lines since the last key or value, up to `end`.
    TextSpan TakePending(std::size_t end)
    {
        if (pendingStart_ == npos)
            return {};
        const TextSpan span{pendingStart_, end - pendingStart_};
        pendingStart_ = npos;
        return span;
    }

    [[noreturn]] void Fail(const std::string& what) const
    {
        throw RegistryError("Damaged settings file " + fileName_ + ", line " + std::to_string(lineNo_) + ": " + what);
    }

    void KeyLine(std::string_view text)
    {
        const std::string_view line = TrimRight(text);
        if (line.size() < 2 || line.back() != ']')
            Fail("a key line must end with ']'");
        // The brackets come off here: with root HKEY_CURRENT_USER, [HKEY_CURRENT_USER\Software\X]
        // gives the path Software\X.
        const std::string_view name = line.substr(1, line.size() - 2);
        if (!name.empty() && name[0] == '-')
            Fail("key deletions do not belong in a settings file");
        const std::string& root = hive_.RootName();
        std::string_view path;
        if (SameTextAsciiNoCase(name, root)) {
            path = {};
        } else if (name.size() > root.size() && name[root.size()] == '\\' && SameTextAsciiNoCase(name.substr(0, root.size()), root)) {
            path = name.substr(root.size() + 1);
        } else {
            Fail("the key is not under " + root);
        }
        const auto normal = NormalPath(path);
        if (!normal)
            Fail("the key path has an empty name in it");
        HiveKey key;
        key.path = std::string(*normal);
        key.leading = TakePending(lineStart_);
        key.text = TextSpan{lineStart_, pos_ - lineStart_};
        // Appending keeps order_ in file order. A path seen before gets a second block rather than
        // a merge, so the file can be written back as it was.
        current_ = &hive_.InsertBlock(hive_.order_.size(), std::move(key));
    }

    // A quoted text starting at `i` (on the opening quote); `i` ends after the closing quote.
    std::string Quoted(std::string_view line, std::size_t& i) const
    {
        std::string out;
        // Starting past the opening quote, a backslash pulls in the character after it, so an
        // escaped quote does not end the text.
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

    void ValueLine(std::string_view line)
    {
        if (!current_)
            Fail("a value comes before the first key line");
        // Kept because a continued hex value calls NextLine, which moves lineStart_; the span
        // below must start at the value's first line.
        const std::size_t start = lineStart_;
        HiveValue entry;
        entry.leading = TakePending(start);
        std::size_t i = 0;
        if (line[0] == '@') {
            i = 1;
        } else if (line[0] == '"') {
            entry.name = Quoted(line, i);
        } else {
            Fail("expected a key line, a quoted value name or @");
        }
        if (i >= line.size() || line[i] != '=')
            Fail("expected '=' after the value name");
        const std::string_view data = line.substr(i + 1);
        if (!data.empty() && data[0] == '"') {
            std::size_t j = 0;
            const std::string text = Quoted(data, j);
            if (!IsBlank(data.substr(j)))
                Fail("unexpected text after the closing quote");
            entry.value = StringValue(text);
        } else if (data.starts_with("dword:")) {
            const std::string_view digits = TrimRight(data.substr(6));
            if (digits.empty() || digits.size() > 8 || !IsHex(digits))
                Fail("dword: needs one to eight hexadecimal digits");
            // Eight digits fill all 32 bits, so ffffffff comes out as -1.
            entry.value = DwordValue(static_cast<std::int32_t>(HexNumber(digits)));
        } else if (data.starts_with("hex")) {
            entry.value = HexValue(data);
        } else if (TrimRight(data) == "-") {
            Fail("value deletions do not belong in a settings file");
        } else {
            Fail("unrecognised value data");
        }
        entry.text = TextSpan{start, pos_ - start};
        // A name given twice stays twice, as in the file; lookups take the later line.
        current_->values.push_back(std::move(entry));
    }

    Value HexValue(std::string_view data)
    {
        Value value{TypeBinary, {}};
        // Index 3 is just past "hex". In "hex(2):41,00" the type is 2, i moves to 6 on the colon,
        // and the bytes start at 7.
        std::size_t i = 3;
        if (i < data.size() && data[i] == '(') {
            const auto close = data.find(')', i);
            const std::string_view digits = close == npos ? std::string_view() : data.substr(i + 1, close - i - 1);
            if (digits.empty() || digits.size() > 8 || !IsHex(digits))
                Fail("hex( needs a hexadecimal type number and ')'");
            value.type = HexNumber(digits);
            i = close + 1;
        }
        if (i >= data.size() || data[i] != ':')
            Fail("expected ':' after hex");
        std::string_view rest = data.substr(i + 1);
        for (;;) {
            rest = TrimRight(rest);
            // Only a final backslash carries the value on to the next physical line, which
            // NextLine then loads into rest.
            const bool more = !rest.empty() && rest.back() == '\\';
            if (more)
                rest.remove_suffix(1);
            HexBytes(rest, value.data, more);
            if (!more)
                return value;
            if (!NextLine(rest))
                Fail("the file ends inside a continued hex value");
        }
    }

    // Comma-separated bytes of one physical line; a continued line ends in a comma.
    void HexBytes(std::string_view part, std::vector<unsigned char>& out, bool continued)
    {
        // Having no bytes is valid: "hex:" alone is an empty value.
        std::size_t i = part.find_first_not_of(" \t");
        if (i == npos)
            return;
        for (;;) {
            std::size_t j = i;
            // Up to three digits are taken so that a run such as "123" is seen as too long; a
            // single digit is accepted as a byte.
            while (j < part.size() && j - i < 3 && IsHex(part.substr(j, 1)))
                ++j;
            if (j == i || j - i > 2)
                Fail("expected a hexadecimal byte");
            out.push_back(static_cast<unsigned char>(HexNumber(part.substr(i, j - i))));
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
            if (i == npos)
                return; // a trailing comma: the data goes on, or ends here as the export tool writes it
        }
    }

    // A reference, so the name passed in must outlive the parser.
    const std::string& fileName_;
    Hive hive_;
    std::size_t pos_ = 0;
    std::size_t lineStart_ = 0;
    std::size_t pendingStart_ = npos; // where the comment and blank lines not yet given away begin
    int lineNo_ = 0;
    HiveKey* current_ = nullptr;
};

// ---- the hive ----

std::optional<std::string> NormalizeKeyPath(std::string_view path)
{
    const auto normal = NormalPath(path);
    if (!normal)
        return std::nullopt;
    return std::string(*normal);
}

HiveKey& Hive::InsertBlock(std::size_t at, HiveKey key)
{
    // order_ and the two indexes keep pointers and views into the stored block, so its path must
    // not change after this.
    HiveKey& stored = storage_.emplace_back(std::move(key));
    order_.insert(order_.begin() + static_cast<std::ptrdiff_t>(at), &stored);
    Index(stored);
    return stored;
}

void Hive::Index(HiveKey& key)
{
    // Reindex passes blocks that were linked before, perhaps to one since removed.
    key.next = nullptr;
    const std::string_view path = key.path;
    // Blocks with the same path, in any case, form a chain in the order they are indexed. The
    // map's key is the first block's path, whose spelling therefore stands for the key.
    if (auto [it, added] = blocks_.try_emplace(path, &key); !added) {
        HiveKey* last = it->second;
        while (last->next)
            last = last->next;
        last->next = &key;
    }
    // The parents it implies, up to one already known (whose own parents are known with it).
    for (std::size_t i = path.size(); i-- > 0;)
        if (path[i] == '\\' && !parents_.insert(path.substr(0, i)).second)
            break;
}

void Hive::Reindex()
{
    blocks_.clear();
    parents_.clear();
    for (HiveKey* key : order_)
        Index(*key);
}

// Finds the path as the hive already spells it, whether it has a block of its own or is only
// implied by a deeper key: with just Software\X present, "SOFTWARE" gives "Software".
std::optional<std::string_view> Hive::Spelling(std::string_view path) const
{
    if (const auto own = blocks_.find(path); own != blocks_.end())
        return own->first;
    if (const auto parent = parents_.find(path); parent != parents_.end())
        return *parent;
    return std::nullopt;
}

bool Hive::HasKey(std::string_view path) const { return path.empty() || Spelling(path).has_value(); }

bool Hive::CreateKey(const std::string& path)
{
    if (HasKey(path))
        return false;
    // Spelled as the existing part of the path already is, and placed after the last block of the
    // nearest existing parent, so a branch stays together in the file.
    HiveKey key;
    key.path = path;
    std::string parent;
    // Walks from the right to the deepest known parent. With Software\Foo present,
    // SOFTWARE\foo\Bar is stored as Software\Foo\Bar.
    for (std::size_t i = path.size(); i-- > 0;) {
        if (path[i] != '\\')
            continue;
        if (const auto spelled = Spelling(std::string_view(path).substr(0, i))) {
            parent = std::string(*spelled);
            key.path = parent + path.substr(i);
            break;
        }
    }
    std::size_t at = order_.size();
    if (!parent.empty())
        for (std::size_t k = 0; k < order_.size(); ++k)
            if (IsAtOrBelow(order_[k]->path, parent))
                at = k + 1;
    InsertBlock(at, std::move(key));
    return true;
}

HiveKey& Hive::BlockFor(const std::string& path)
{
    // A new value joins the last block of the chain, after the values of earlier ones.
    if (const auto own = blocks_.find(path); own != blocks_.end()) {
        HiveKey* last = own->second;
        while (last->next)
            last = last->next;
        return *last;
    }
    if (CreateKey(path))
        return *blocks_.find(path)->second;
    // The root, or a key implied by the keys below it: its own block goes before the first of them.
    HiveKey key;
    // Position 0 serves the root, which has no name to search for. For an implied key, CreateKey's
    // refusal means Spelling has an answer, so it can be dereferenced.
    std::size_t at = 0;
    if (!path.empty()) {
        key.path = std::string(*Spelling(path));
        while (at < order_.size() && !IsAtOrBelow(order_[at]->path, path))
            ++at;
    }
    return InsertBlock(at, std::move(key));
}

HiveValue* Hive::Locate(std::string_view path, std::string_view name) const
{
    const auto it = blocks_.find(path);
    if (it == blocks_.end())
        return nullptr;
    // There is no early exit, so the last match in the chain wins, across blocks as well as within
    // one.
    HiveValue* found = nullptr;
    for (HiveKey* block = it->second; block; block = block->next)
        for (auto& value : block->values)
            if (SameTextAsciiNoCase(value.name, name))
                found = &value;
    return found;
}

const Value* Hive::FindValue(std::string_view path, std::string_view name) const
{
    // The pointer leads into the hive, so it must not be used after that value is deleted.
    const HiveValue* value = Locate(path, name);
    return value ? &value->value : nullptr;
}

// Returns whether anything changed; an equal value leaves its original lines alone. An overwrite
// keeps the stored name's spelling and the comments before it.
bool Hive::SetValue(const std::string& path, const std::string& name, const Value& value)
{
    if (HiveValue* existing = Locate(path, name)) {
        if (existing->value == value)
            return false;
        existing->value = value;
        existing->text = {}; // only this value's lines are written anew
        return true;
    }
    // Creates the key when missing; the empty spans make FormatHive write the lines itself.
    BlockFor(path).values.push_back(HiveValue{name, value, {}, {}});
    return true;
}

bool Hive::DeleteValue(std::string_view path, std::string_view name)
{
    const auto it = blocks_.find(path);
    if (it == blocks_.end())
        return false;
    // Duplicates in all blocks go together; removing just the one in force would bring an earlier
    // one back. Comments that led a removed value go with it.
    std::size_t erased = 0;
    for (HiveKey* block = it->second; block; block = block->next)
        erased += std::erase_if(block->values, [&](const HiveValue& value) { return SameTextAsciiNoCase(value.name, name); });
    return erased > 0;
}

bool Hive::DeleteTree(std::string_view path)
{
    if (path.empty())
        return false;
    // The parent stays, though it may have existed only through the keys removed here.
    const auto slash = path.rfind('\\');
    // Asked before the erase, when the parent may be known only through the keys about to go. If
    // A\B is the sole key, deleting it ends with an empty block for A.
    const auto parentSpelling = slash == std::string_view::npos ? std::nullopt : Spelling(path.substr(0, slash));
    const std::string parent = parentSpelling ? std::string(*parentSpelling) : std::string();
    if (std::erase_if(order_, [&](const HiveKey* key) { return IsAtOrBelow(key->path, path); }) == 0)
        return false;
    // The removed blocks stay in storage_, unreachable, until the hive goes.
    Reindex();
    if (!parent.empty())
        CreateKey(parent);
    return true;
}

std::vector<std::string> Hive::ValueNames(std::string_view path) const
{
    std::vector<std::string> names;
    const auto it = blocks_.find(path);
    if (it == blocks_.end())
        return names;
    std::unordered_set<std::string_view, FoldedHash, FoldedEqual> seen;
    for (const HiveKey* block = it->second; block; block = block->next)
        for (const auto& value : block->values)
            if (seen.insert(value.name).second)
                names.push_back(value.name);
    return names;
}

std::vector<std::string> Hive::SubKeyNames(std::string_view path) const
{
    std::vector<std::string> names;
    std::unordered_set<std::string_view, FoldedHash, FoldedEqual> seen;
    // For path A, skip is 2: A itself is too short and is passed over, and A\B\C leaves B\C, of
    // which B is the child.
    const std::size_t skip = path.empty() ? 0 : path.size() + 1;
    for (const HiveKey* key : order_) {
        const std::string_view below = key->path;
        if (below.size() <= skip || !IsAtOrBelow(below, path))
            continue;
        const std::string_view rest = below.substr(skip);
        const std::string_view name = rest.substr(0, rest.find('\\'));
        if (seen.insert(name).second)
            names.emplace_back(name);
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return LessAsciiNoCase(a, b); });
    return names;
}

// ---- the text ----

Hive ParseHive(std::string_view bytes, const std::string& rootName, const std::string& fileName)
{
    std::string text;
    HiveEncoding encoding = HiveEncoding::Utf8;
    // The byte order mark picks the encoding, which FormatHive uses again when writing. A text
    // without a mark is taken as UTF-8.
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
    return HiveParser(std::move(text), rootName, fileName).Run(encoding);
}

std::string FormatHive(const Hive& hive)
{
    const HiveTextForm& form = hive.Form();
    std::string out;
    out.reserve(form.source.size() + 256);
    // Lines as read keep their own line ends; only a last line without one gets one when something
    // comes after it.
    const auto put = [&](std::string_view lines) {
        if (lines.empty())
            return;
        if (!out.empty() && out.back() != '\n')
            out += form.lineEnd;
        out += lines;
    };
    const auto source = [&](TextSpan span) { return std::string_view(form.source).substr(span.offset, span.length); };

    // A hive that was not read from a file, or was read from a blank one, has no header span.
    put(form.header.empty() ? std::string(Header) + form.lineEnd : source(form.header));
    for (const HiveKey* key : hive.Keys()) {
        put(source(key->leading));
        if (key->text.empty())
            put(form.lineEnd + "[" + hive.RootName() + (key->path.empty() ? "" : "\\" + key->path) + "]" + form.lineEnd);
        else
            put(source(key->text));
        for (const auto& value : key->values) {
            put(source(value.leading));
            // SetValue clears the span of a changed value, so only those and new ones are
            // formatted.
            put(value.text.empty() ? ValueLines(value.name, value.value, form.lineEnd) : source(value.text));
        }
    }
    // Comments after the last entry stay at the end, behind any block added since.
    put(source(form.trailer));

    // The text is UTF-8 until here; the mark is put back because parsing left it out of the
    // source.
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
