/*
 * Converts text between a named code page and UTF-8, using ICU and going through UTF-16. For a
 * single-byte code page the constructor builds a table of 256 UTF-8 strings, and decoding then
 * needs neither ICU nor a lock. Other code pages keep one converter, which calls share under a
 * mutex. The two directions treat bad input differently: decoding puts in replacement characters
 * or gives an empty text, while encoding throws, so that no altered text is written.
 */
#include "CodePageText.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/ustring.h>

#include <mutex>
#include <vector>

#include "TextHelpers.h"

namespace {

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// Firebird's character set names as ICU knows the same code pages.
std::string IcuName(const std::string& name)
{
    // "win1252" becomes "windows-1252", "DOS437" becomes "ibm-437" and "ISO8859_1" becomes
    // "ISO-8859-1". The prefix must be followed by digits alone; a name that fits no rule goes to
    // ICU as given.
    const std::string upper = AsciiUpper(name);
    const auto digitsAfter = [&](std::string_view prefix) {
        return upper.size() > prefix.size() && upper.compare(0, prefix.size(), prefix) == 0 &&
               upper.find_first_not_of("0123456789", prefix.size()) == std::string::npos;
    };
    if (digitsAfter("WIN"))
        return "windows-" + upper.substr(3);
    if (digitsAfter("DOS"))
        return "ibm-" + upper.substr(3);
    if (digitsAfter("ISO8859_"))
        return "ISO-8859-" + upper.substr(8);
    if (upper == "KOI8R")
        return "KOI8-R";
    if (upper == "KOI8U")
        return "KOI8-U";
    if (upper == "UTF8" || upper == "UNICODE_FSS")
        return "UTF-8";
    return name;
}

ConverterPtr Open(const std::string& icuName, const std::string& name)
{
    UErrorCode error = U_ZERO_ERROR;
    ConverterPtr c(ucnv_open(icuName.c_str(), &error));
    if (U_FAILURE(error) || !c)
        throw std::invalid_argument("\"" + name + "\" is not a code page this program knows");
    return c;
}

void AppendUtf8(std::string& out, const UChar* text, int32_t length)
{
    if (length == 0)
        return;
    UErrorCode error = U_ZERO_ERROR;
    int32_t needed = 0;
    // The first call only measures, and ends with a buffer overflow error by design. That error is
    // cleared before the second call, since ICU functions do nothing when handed a failed status.
    // Unpaired surrogates become U+FFFD.
    u_strToUTF8WithSub(nullptr, 0, &needed, text, length, 0xFFFD, nullptr, &error);
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(needed));
    error = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data() + at, needed, nullptr, text, length, 0xFFFD, nullptr, &error);
}

} // namespace

struct CodePageText::Converter {
    std::mutex lock; // an ICU converter keeps state between calls
    ConverterPtr toUnicode;
};

CodePageText::CodePageText(const std::string& name) : name_(name), icuName_(IcuName(name))
{
    ConverterPtr c = Open(icuName_, name);
    singleByte_ = ucnv_getMaxCharSize(c.get()) == 1;
    if (singleByte_) {
        asciiAsIs_ = true;
        for (int b = 0; b < 256; ++b) {
            const char byte = static_cast<char>(b);
            UChar unit[4];
            UErrorCode error = U_ZERO_ERROR;
            // Each byte is decoded on its own, so no state may carry over from the one before.
            ucnv_reset(c.get());
            const int32_t n = ucnv_toUChars(c.get(), unit, 4, &byte, 1, &error);
            if (U_FAILURE(error) || n == 0) {
                // U+FFFD in UTF-8, for a byte that gives no character.
                bytes_[static_cast<std::size_t>(b)] = "\xEF\xBF\xBD";
            } else {
                AppendUtf8(bytes_[static_cast<std::size_t>(b)], unit, n);
            }
            // A single ASCII byte that decodes to something else turns off the shortcut that
            // copies leading ASCII unchanged.
            if (b < 0x80 && bytes_[static_cast<std::size_t>(b)] != std::string(1, byte))
                asciiAsIs_ = false;
        }
        // converter_ stays null here, so singleByte_ must be checked before it is used.
        return;
    }
    converter_ = std::make_unique<Converter>();
    converter_->toUnicode = std::move(c);
}

CodePageText::~CodePageText() = default;

std::string CodePageText::ToUtf8(std::string_view bytes) const
{
    if (singleByte_) {
        std::size_t plain = 0;
        if (asciiAsIs_)
            while (plain < bytes.size() && static_cast<unsigned char>(bytes[plain]) < 0x80)
                ++plain;
        std::string text(bytes.substr(0, plain));
        if (plain == bytes.size())
            return text;
        // Allows three UTF-8 bytes for each byte after the plain start: 10 bytes with 4 plain
        // reserve 10 + 6 * 2 = 22.
        text.reserve(bytes.size() + (bytes.size() - plain) * 2);
        for (std::size_t i = plain; i < bytes.size(); ++i)
            text += bytes_[static_cast<unsigned char>(bytes[i])];
        return text;
    }
    if (bytes.empty())
        return std::string();
    std::vector<UChar> units(bytes.size() * 2 + 2);
    int32_t n = 0;
    {
        // Held only while the shared converter is in use; the UTF-8 step works on local data.
        const std::lock_guard<std::mutex> hold(converter_->lock);
        UConverter* c = converter_->toUnicode.get();
        ucnv_reset(c);
        UErrorCode error = U_ZERO_ERROR;
        n = ucnv_toUChars(c, units.data(), static_cast<int32_t>(units.size()), bytes.data(),
                          static_cast<int32_t>(bytes.size()), &error);
        if (U_FAILURE(error))
            n = 0;
    }
    std::string text;
    AppendUtf8(text, units.data(), n);
    return text;
}

std::string CodePageText::FromUtf8(std::string_view text) const
{
    if (text.empty())
        return std::string();
    UErrorCode error = U_ZERO_ERROR;
    int32_t length = 0;
    // Measures only; the status is reset afterwards, and invalid UTF-8 is caught by the second
    // call.
    u_strFromUTF8(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), &error);
    std::vector<UChar> units(static_cast<std::size_t>(length) + 1);
    error = U_ZERO_ERROR;
    u_strFromUTF8(units.data(), static_cast<int32_t>(units.size()), nullptr, text.data(), static_cast<int32_t>(text.size()), &error);
    if (U_FAILURE(error))
        throw std::range_error("The text is not valid UTF-8");

    // Each call its own converter: writing texts is rare, and no converter state is shared.
    ConverterPtr c = Open(icuName_, name_);
    error = U_ZERO_ERROR;
    // ICU would otherwise put a substitute in place of a character the code page lacks; stopping
    // turns that into an error.
    ucnv_setFromUCallBack(c.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &error);
    // Sized for the worst case plus a terminator: 5 units at one byte each need 6. The resize
    // below trims it to the bytes written.
    std::string bytes(static_cast<std::size_t>(length) * static_cast<std::size_t>(ucnv_getMaxCharSize(c.get())) + 1, '\0');
    error = U_ZERO_ERROR;
    const int32_t n = ucnv_fromUChars(c.get(), bytes.data(), static_cast<int32_t>(bytes.size()), units.data(), length, &error);
    if (U_FAILURE(error))
        throw std::range_error("\"" + std::string(text) + "\" holds a character that the code page " + name_ + " cannot hold");
    bytes.resize(static_cast<std::size_t>(n));
    return bytes;
}
