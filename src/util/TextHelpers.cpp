/*
 * Measures, cuts, splits, pads, converts and compares short texts. The functions that count
 * characters step through the text with CharLength, which moves at least one byte, so their loops
 * end on malformed UTF-8 too. Case is folded for ASCII letters alone and byte for byte, which
 * keeps a text's length and leaves multi-byte characters whole.
 */
#include "TextHelpers.h"

#include <algorithm>
#include <limits>

namespace {

bool IsContinuationByte(unsigned char c) { return (c & 0xC0) == 0x80; }

// Byte length of the character starting at `pos`, clamped to the text and to the bytes that
// really continue it, so malformed text still advances one byte at a time.
std::size_t CharLength(std::string_view text, std::size_t pos)
{
    const auto lead = static_cast<unsigned char>(text[pos]);
    // Stays 1 for ASCII, for a continuation byte without a lead, and for 0xF8 and above, which
    // start no character.
    std::size_t want = 1;
    if (lead >= 0xF0 && lead < 0xF8)
        want = 4;
    else if (lead >= 0xE0)
        want = lead < 0xF0 ? 3 : 1;
    else if (lead >= 0xC0)
        want = 2;
    std::size_t len = 1;
    // A character cut short takes just the bytes that belong to it: E2 82 followed by "a" has
    // length 2, and the "a" is counted by itself.
    while (len < want && pos + len < text.size() &&
           IsContinuationByte(static_cast<unsigned char>(text[pos + len])))
        ++len;
    return len;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

std::size_t Utf8Length(std::string_view text)
{
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); pos += CharLength(text, pos))
        ++count;
    return count;
}

std::string Utf8Left(std::string_view text, std::size_t count)
{
    std::size_t pos = 0;
    for (std::size_t n = 0; n < count && pos < text.size(); ++n)
        pos += CharLength(text, pos);
    return std::string(text.substr(0, pos));
}

std::string Utf8CutBytes(std::string_view text, std::size_t maxBytes)
{
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t next = pos + CharLength(text, pos);
        // Tested before moving on, so a character that would cross the limit is left out whole:
        // "aé" is 3 bytes, and a limit of 2 gives "a".
        if (next > maxBytes)
            break;
        pos = next;
    }
    return std::string(text.substr(0, pos));
}

int TokenCount(std::string_view text, std::string_view separator)
{
    int count = 1;
    // An empty separator would match at each position, so the text counts as a single token.
    if (separator.empty())
        return count;
    // Moves by one character even after a match, which is why overlapping separators count: "aaa"
    // with "aa" gives 3.
    for (std::size_t pos = 0; pos < text.size(); pos += CharLength(text, pos))
        if (text.substr(pos, separator.size()) == separator)
            ++count;
    return count;
}

std::string GetToken(int index, std::string_view text, std::string_view separator)
{
    if (index >= TokenCount(text, separator))
        return {};
    if (separator.empty())
        return std::string(text);
    std::string_view rest = text;
    // Each round drops one token with its separator: for index 1 of "a;b;c", "a;" goes and "b;c"
    // is left, which the return cuts to "b".
    for (int i = 0; i < index; ++i) {
        const auto found = rest.find(separator);
        // Overlapping separators can make the count higher than the matches found here; on a miss
        // the rest stays, as npos plus the size would wrap round.
        if (found != std::string_view::npos)
            rest.remove_prefix(found + separator.size());
    }
    // For the last token find gives npos, and substr then takes all that is left.
    return std::string(rest.substr(0, rest.find(separator)));
}

std::string PadRight(std::string_view text, int width, std::string_view pad, bool truncate)
{
    std::string result(text);
    std::size_t length = Utf8Length(result);
    // A negative width counts as 0, which with `truncate` empties the text and otherwise leaves it
    // as it is.
    const auto target = static_cast<std::size_t>(width < 0 ? 0 : width);
    // Each `pad` is counted as one character without being measured, so a longer one would make
    // the result too wide.
    for (; length < target; ++length)
        result += pad;
    if (truncate && length > target)
        result = Utf8Left(result, target);
    return result;
}

std::string PadLeft(std::string_view text, int width, std::string_view pad, bool truncate)
{
    std::string result(text);
    const auto target = static_cast<std::size_t>(width < 0 ? 0 : width);
    std::size_t length = Utf8Length(result);
    if (truncate && length > target) {
        result = Utf8Left(result, target);
        length = target;
    }
    // The padding is gathered first and inserted once: "7" at width 3 with "0" gets the prefix
    // "00".
    if (length < target) {
        std::string prefix;
        for (; length < target; ++length)
            prefix += pad;
        result.insert(0, prefix);
    }
    return result;
}

std::string IntToText(std::int64_t value) { return std::to_string(value); }

// Reads spaces, a sign and a base mark in that order, then digits to the very end; a trailing
// space is no digit, so "12 " gives the default.
std::int64_t TextToInt(std::string_view text, std::int64_t defaultValue)
{
    std::size_t pos = 0;
    while (pos < text.size() && text[pos] == ' ')
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+'))
        negative = text[pos++] == '-';
    int base = 10;
    if (text.substr(pos, 2) == "0x" || text.substr(pos, 2) == "0X") {
        base = 16;
        pos += 2;
    } else if (pos < text.size() && (text[pos] == '$' || text[pos] == 'x' || text[pos] == 'X')) {
        base = 16;
        pos += 1;
    }
    // A sign or base mark with no digit after it, such as "-" or "$", is not a number.
    if (pos >= text.size())
        return defaultValue;
    // Accumulate as a negative number so that the most negative value fits.
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    std::int64_t value = 0;
    for (; pos < text.size(); ++pos) {
        const int digit = HexDigit(text[pos]);
        // HexDigit knows A to F in either base, so the second test is what refuses "1A" as a
        // decimal.
        if (digit < 0 || digit >= base)
            return defaultValue;
        // Tested before multiplying, because signed overflow is undefined. The division rounds
        // towards zero, which makes the limit exact: after -922337203685477580 a decimal 8 still
        // fits and reaches the lowest value, while for 9 the limit is -922337203685477579 and the
        // text is refused.
        if (value < (lowest + digit) / base)
            return defaultValue;
        value = value * base - digit;
    }
    if (!negative) {
        // The lowest value has no positive counterpart: "-9223372036854775808" is accepted, the
        // same digits without the minus give the default.
        if (value == lowest)
            return defaultValue;
        value = -value;
    }
    return value;
}

std::string TrimControls(std::string_view text)
{
    std::size_t first = 0;
    std::size_t last = text.size();
    // Compared as unsigned, since where char is signed the bytes of multi-byte characters are
    // negative and would be trimmed as controls.
    while (first < last && static_cast<unsigned char>(text[first]) <= ' ')
        ++first;
    while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ')
        --last;
    return std::string(text.substr(first, last - first));
}

std::string AsciiUpper(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = AsciiUpper(c);
    return out;
}

bool SameTextAsciiNoCase(std::string_view a, std::string_view b)
{
    // Folding never changes the number of bytes, so texts of different length cannot match.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiUpper(a[i]) != AsciiUpper(b[i]))
            return false;
    return true;
}

bool LessAsciiNoCase(std::string_view a, std::string_view b)
{
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        // Unsigned, so that bytes from 0x80 up sort after ASCII on every platform. Folding to
        // capitals also places "_" (0x5F) after the letters.
        const auto x = static_cast<unsigned char>(AsciiUpper(a[i]));
        const auto y = static_cast<unsigned char>(AsciiUpper(b[i]));
        if (x != y)
            return x < y;
    }
    // With the common part equal the shorter text comes first: "AB" before "abc".
    return a.size() < b.size();
}

std::string BoolToYN(bool value) { return value ? "Y" : "N"; }

// Whatever is not exactly "Y" or "y", an empty text or "Yes" included, is false.
bool YNToBool(std::string_view text) { return text == "Y" || text == "y"; }

// Not truncated, so 7 gives "07" and 123 stays "123".
std::string TwoDigits(int value) { return PadLeft(IntToText(value), 2, "0", false); }

std::string OneLine(std::string_view text)
{
    std::string line;
    for (const char ch : text) {
        if (ch == '\r' || ch == '\n') {
            // One blank stands for a run of breaks: in "a\r\nb" the LF finds the blank the CR
            // left, giving "a b". Breaks at the start leave nothing.
            if (!line.empty() && line.back() != ' ')
                line += ' ';
        } else {
            line += ch;
        }
    }
    return line;
}
