/*
 * Converts setting texts to numbers and back independently of the C locale, since to_chars and
 * from_chars always use a point. The caller passes the decimal separator in, normally from
 * LocaleDecimalSeparator, and must use the same one for writing and reading. Text that is not
 * wholly a number gives an empty optional.
 */
#include "SettingNumbers.h"

#include <charconv>
#include <cmath>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <clocale>
#endif

std::string LocaleDecimalSeparator()
{
#ifdef _WIN32
    wchar_t buffer[8] = {};
    // The returned count includes the NUL, so more than 1 means a character is there. Only a
    // single ASCII character fits the cast to char; anything else falls back to a point.
    if (::GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, buffer, 8) > 1 && buffer[0] < 0x80 && buffer[1] == 0)
        return std::string(1, static_cast<char>(buffer[0]));
    return ".";
#else
    const std::lconv* conv = std::localeconv();
    return conv && conv->decimal_point && *conv->decimal_point ? conv->decimal_point : ".";
#endif
}

std::optional<int> ParseSettingInteger(const std::string& text)
{
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // from_chars accepts a minus but no plus, so a plus is skipped here. "+-5" keeps its plus and
    // is refused.
    if (first != last && *first == '+' && first + 1 != last && first[1] != '-')
        ++first;
    int value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last || first == last)
        return std::nullopt;
    return value;
}

std::string FormatSettingFloat(double value, const std::string& separator)
{
    char buffer[64];
    // Fifteen digits hide binary rounding: 0.1 + 0.2 is written as 0.3.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    std::string text(buffer, result.ptr);
    std::string out;
    for (const char c : text) {
        if (c == '.')
            out += separator;
        else if (c == 'e')
            out += 'E';
        else
            out += c;
    }
    return out;
}

std::optional<double> ParseSettingFloat(const std::string& text, const std::string& separator)
{
    const auto begin = text.find_first_not_of(' ');
    if (begin == std::string::npos)
        return std::nullopt;
    const std::string trimmed = text.substr(begin, text.find_last_not_of(' ') - begin + 1);
    // With a comma as separator, "1.5" is refused instead of being read as one and a half.
    if (separator != "." && trimmed.find('.') != std::string::npos)
        return std::nullopt;
    std::string plain;
    for (std::size_t i = 0; i < trimmed.size();) {
        // A separator may be several bytes long, so it is compared and skipped whole. "1,2,3"
        // becomes "1.2.3", which fails below because the parse stops at the second point.
        if (!separator.empty() && trimmed.compare(i, separator.size(), separator) == 0) {
            plain += '.';
            i += separator.size();
        } else {
            plain += trimmed[i++];
        }
    }
    const char* first = plain.data();
    const char* last = plain.data() + plain.size();
    if (first != last && *first == '+' && first + 1 != last && first[1] != '-')
        ++first;
    double value = 0;
    const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
    // from_chars also reads "inf" and "nan", which the last test turns away.
    if (error != std::errc() || end != last || first == last || !std::isfinite(value))
        return std::nullopt;
    return value;
}
