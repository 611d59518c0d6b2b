/*
 * Converts text between UTF-8 and the system's narrow encoding, with one implementation for
 * Windows and one for other systems, chosen at compile time. Windows goes through UTF-16 in two
 * steps; elsewhere iconv converts directly, and a UTF-8 locale skips conversion. A character the
 * target lacks becomes "?" instead of failing the whole text.
 */
#include "AnsiText.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <clocale>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#endif

#ifdef _WIN32

namespace {

std::wstring Widen(std::string_view text, UINT codePage)
{
    if (text.empty())
        return {};
    // The first call only measures; the second fills a buffer of that size. Empty text is returned
    // earlier because the API treats a length of zero as an error.
    const int length = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

std::string Narrow(const std::wstring& wide, UINT codePage)
{
    if (wide.empty())
        return {};
    // UTF-8 takes neither flags nor a default character. Elsewhere no best fit: a character the
    // code page lacks becomes "?", not a look-alike (an A with macron would turn into "A").
    const bool utf8 = codePage == CP_UTF8;
    const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const char* defaultChar = utf8 ? nullptr : "?";
    const int length = WideCharToMultiByte(codePage, flags, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                           defaultChar, nullptr);
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(codePage, flags, wide.data(), static_cast<int>(wide.size()), text.data(), length,
                        defaultChar, nullptr);
    return text;
}

} // namespace

std::string Utf8ToAnsi(std::string_view text) { return Narrow(Widen(text, CP_UTF8), CP_ACP); }
std::string AnsiToUtf8(std::string_view text) { return Narrow(Widen(text, CP_ACP), CP_UTF8); }
bool AnsiIsUtf8() { return GetACP() == CP_UTF8; }

#else

namespace {

// The answer follows the locale set with setlocale; a program that never calls it gets the "C"
// locale's codeset. The fallback name means plain ASCII.
const char* LocaleCodeset()
{
    const char* codeset = nl_langinfo(CODESET);
    return codeset && *codeset ? codeset : "ANSI_X3.4-1968";
}

bool IsUtf8Name(const char* name)
{
    return strcasecmp(name, "UTF-8") == 0 || strcasecmp(name, "UTF8") == 0;
}

// Length of the UTF-8 sequence starting with `lead`; a stray byte counts as one.
std::size_t Utf8SequenceLength(unsigned char lead)
{
    if (lead >= 0xF0 && lead < 0xF8)
        return 4;
    // Lead bytes from 0xF8 up also arrive here and count as one byte, since no valid sequence
    // starts with them.
    if (lead >= 0xE0)
        return lead < 0xF0 ? 3 : 1;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

} // namespace

// Equal names, or a pair iconv does not know, give the text back unchanged.
std::string ConvertCharset(std::string_view text, const char* from, const char* to)
{
    if (strcasecmp(from, to) == 0)
        return std::string(text);
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::string(text);
    const bool fromUtf8 = IsUtf8Name(from);
    std::string out;
    char buffer[256];
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    while (inLeft > 0) {
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
        // E2BIG only means that the 256-byte buffer is full. Its content is already appended and
        // iconv has moved `in` forward, so the loop goes on from there.
        if (rc != static_cast<std::size_t>(-1) || errno == E2BIG)
            continue;
        // EILSEQ or EINVAL: the character has no place in the target set; it becomes the default
        // character, as the Windows conversion does.
        out += '?';
        // Skipping the whole character gives one "?" for it. An A with macron is C4 80 in UTF-8:
        // the lead C4 skips two bytes, where skipping one would leave 80 to produce a second "?".
        const std::size_t skip = fromUtf8 ? Utf8SequenceLength(static_cast<unsigned char>(*in)) : 1;
        // A sequence cut off at the end is shorter than its lead byte says: E2 with two bytes left
        // asks for three and steps two, which keeps inLeft from wrapping below zero.
        const std::size_t step = skip < inLeft ? skip : inLeft;
        in += step;
        inLeft -= step;
    }
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    // Encodings with shift states may need closing bytes to return to the initial state; a call
    // without input writes them.
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
    iconv_close(cd);
    return out;
}

// In a UTF-8 locale the bytes are copied as they are, without a check that they are valid UTF-8.
std::string Utf8ToAnsi(std::string_view text)
{
    return AnsiIsUtf8() ? std::string(text) : ConvertCharset(text, "UTF-8", LocaleCodeset());
}

std::string AnsiToUtf8(std::string_view text)
{
    return AnsiIsUtf8() ? std::string(text) : ConvertCharset(text, LocaleCodeset(), "UTF-8");
}

bool AnsiIsUtf8() { return IsUtf8Name(LocaleCodeset()); }

#endif
