/*
 * Turns registry values into C++ types and back, all through a Value that holds a type number and
 * raw bytes. Text is UTF-8 in the program and little-endian UTF-16 in the bytes, so strings pass
 * through Utf8ToUtf16Bytes on the way in and Utf16BytesToUtf8 on the way out. The ValueTo
 * functions check the stored type before they decode, and a mismatch ends in WrongType, which
 * throws RegistryError with the setting's name.
 */
#include "RegistryLayer.h"

#include <cstring>

#include "TextHelpers.h"

namespace registry {

namespace {

// The range of the character picks one to four bytes; the first byte carries the length in its
// high bits, and each later one carries six bits under 0x80. U+00E9 becomes C3 A9.
void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Decodes one character; a malformed sequence yields U+FFFD and consumes one byte.
char32_t NextUtf8(const std::string& text, std::size_t& i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    int extra = 0;
    char32_t c = 0;
    if (lead < 0x80) {
        ++i;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        c = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        c = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        c = lead & 0x07;
    } else {
        ++i;
        return 0xFFFD;
    }
    // The whole sequence must lie inside the text before its later bytes are read.
    if (i + static_cast<std::size_t>(extra) >= text.size()) {
        ++i;
        return 0xFFFD;
    }
    for (int k = 1; k <= extra; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        c = (c << 6) | (byte(i + k) & 0x3F);
    }
    // Indexed by the number of extra bytes: the smallest character that needs that many. C0 80
    // decodes to 0, below 0x80, so it is refused as overlong; surrogates and anything above
    // U+10FFFF are refused with it.
    static constexpr char32_t smallest[] = {0, 0x80, 0x800, 0x10000};
    if (c < smallest[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += static_cast<std::size_t>(extra) + 1;
    return c;
}

std::string TypeText(std::uint32_t type)
{
    switch (type) {
    case TypeString: return "REG_SZ";
    case TypeExpandString: return "REG_EXPAND_SZ";
    case TypeBinary: return "REG_BINARY";
    case TypeDword: return "REG_DWORD";
    default: return "type " + std::to_string(type);
    }
}

[[noreturn]] void WrongType(const Value& value, const std::string& name, const char* wanted)
{
    // The size is named beside the type because either can be the mismatch: a REG_DWORD of 3 bytes
    // fails as well.
    throw RegistryError("Invalid data type for '" + name + "': " + TypeText(value.type) + " of "
                        + std::to_string(value.data.size()) + " bytes where " + wanted + " was expected");
}

} // namespace

std::string Utf16BytesToUtf8(const unsigned char* bytes, std::size_t size)
{
    std::string out;
    out.reserve(size / 2);
    // Units are taken two bytes at a time, so an odd last byte is left out.
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        char32_t unit = static_cast<char32_t>(bytes[i] | (bytes[i + 1] << 8));
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < size) {
            const char32_t low = static_cast<char32_t>(bytes[i + 2] | (bytes[i + 3] << 8));
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // A surrogate pair makes one character: D83D DE00 gives 0x10000 + (0x3D << 10) +
                // 0x200 = U+1F600. The extra step below skips the low half, which would otherwise
                // be read again as a lone surrogate.
                AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        // Reached by a surrogate only when it has no partner; UTF-8 has no form for it.
        if (unit >= 0xD800 && unit <= 0xDFFF)
            unit = 0xFFFD;
        AppendUtf8(out, unit);
    }
    return out;
}

std::vector<unsigned char> Utf8ToUtf16Bytes(const std::string& text)
{
    std::vector<unsigned char> out;
    out.reserve(text.size() * 2);
    const auto put = [&](char32_t unit) {
        out.push_back(static_cast<unsigned char>(unit & 0xFF));
        out.push_back(static_cast<unsigned char>(unit >> 8));
    };
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = NextUtf8(text, i);
        if (c >= 0x10000) {
            // The reverse of the pairing above: U+1F600 less 0x10000 is 0xF600, whose upper bits
            // give D83D and whose lower ten give DE00.
            put(0xD800 + ((c - 0x10000) >> 10));
            put(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            put(c);
        }
    }
    return out;
}

Value StringValue(const std::string& text, std::uint32_t type)
{
    Value value{type, Utf8ToUtf16Bytes(text)};
    // Two zero bytes are one UTF-16 NUL, the end mark at which ValueToString stops.
    value.data.push_back(0);
    value.data.push_back(0);
    return value;
}

Value DwordValue(std::int32_t number)
{
    // Going through unsigned keeps the bit pattern of negative numbers: -2 is stored as FE FF FF
    // FF, low byte first.
    const auto bits = static_cast<std::uint32_t>(number);
    return Value{TypeDword,
                 {static_cast<unsigned char>(bits), static_cast<unsigned char>(bits >> 8),
                  static_cast<unsigned char>(bits >> 16), static_cast<unsigned char>(bits >> 24)}};
}

Value DoubleValue(double number)
{
    // The double's bytes are copied as they lie in memory, so ValueToDouble gets back exactly the
    // same number, with no rounding through text.
    Value value{TypeBinary, std::vector<unsigned char>(sizeof number)};
    std::memcpy(value.data.data(), &number, sizeof number);
    return value;
}

std::string ValueToString(const Value& value, const std::string& name)
{
    if (value.type != TypeString && value.type != TypeExpandString)
        WrongType(value, name, "a string");
    // The stored text ends at its first NUL; a value stored without one is taken whole.
    std::size_t length = 0;
    // Only a pair of two zero bytes ends the text; "A" is 41 00 and must not stop the scan.
    while (length + 1 < value.data.size() && (value.data[length] || value.data[length + 1]))
        length += 2;
    return Utf16BytesToUtf8(value.data.data(), length);
}

std::int32_t ValueToDword(const Value& value, const std::string& name)
{
    // The size check also keeps the four indexes below within the data.
    if (value.type != TypeDword || value.data.size() != 4)
        WrongType(value, name, "a REG_DWORD");
    const std::uint32_t bits = value.data[0] | (value.data[1] << 8) | (value.data[2] << 16)
                               | (static_cast<std::uint32_t>(value.data[3]) << 24);
    return static_cast<std::int32_t>(bits);
}

double ValueToDouble(const Value& value, const std::string& name)
{
    if (value.type != TypeBinary || value.data.size() != sizeof(double))
        WrongType(value, name, "8 bytes of REG_BINARY");
    double number = 0;
    std::memcpy(&number, value.data.data(), sizeof number);
    return number;
}

bool SameName(const std::string& a, const std::string& b) { return SameTextAsciiNoCase(a, b); }

} // namespace registry
