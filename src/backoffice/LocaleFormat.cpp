/*
 * Fetches the locale's separators and month names and lays out numbers with them. Windows answers
 * in UTF-16 for the user's settings; elsewhere the C library answers in the locale's character
 * set, and AnsiToUtf8 converts. On that side the answers follow the process's current C locale,
 * which is plain "C" until setlocale is called.
 */
#include "LocaleFormat.h"

#include "AnsiText.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <ctime>

#ifdef _WIN32
#include <windows.h>
#else
#include <langinfo.h>
#endif

namespace {

#ifdef _WIN32
// The length returned by GetLocaleInfoW includes the terminating zero, so 0 means failure and 1 an
// empty value; both give an empty string.
std::string UserLocaleInfo(LCTYPE type)
{
    wchar_t buffer[128] = {};
    const int length = GetLocaleInfoW(LOCALE_USER_DEFAULT, type, buffer, 128);
    if (length <= 1)
        return {};
    const std::wstring wide(buffer, static_cast<std::size_t>(length - 1));
    // The first call only measures; the second fills a string of exactly that size.
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size, nullptr, nullptr);
    return text;
}
#endif

} // namespace

std::string LocaleTimeSeparator()
{
#ifdef _WIN32
    const std::string separator = UserLocaleInfo(LOCALE_STIME);
    return separator.empty() ? ":" : separator;
#else
    // The locale's time pattern, e.g. "%H:%M:%S" or "%H.%M.%S": take what follows the hour field.
    const std::string pattern = nl_langinfo(T_FMT);
    for (std::size_t i = 0; i + 1 < pattern.size(); ++i) {
        if (pattern[i] != '%')
            continue;
        const char field = pattern[i + 1];
        if (field != 'H' && field != 'I' && field != 'k' && field != 'l')
            continue;
        // In "%H:%M:%S" the hour field is at 0 and the next "%" at 3, so one character from
        // position 2 is taken. A pattern without a separate hour field ends at the ":" below.
        const std::size_t next = pattern.find('%', i + 2);
        const std::string separator = pattern.substr(i + 2, next == std::string::npos ? next : next - i - 2);
        if (!separator.empty())
            return AnsiToUtf8(separator);
        break;
    }
    return ":";
#endif
}

std::string LocaleShortMonthName(int month)
{
#ifdef _WIN32
    return UserLocaleInfo(static_cast<LCTYPE>(LOCALE_SABBREVMONTHNAME1 + month - 1));
#else
    std::tm date{};
    date.tm_year = 121;
    date.tm_mon = month - 1;
    date.tm_mday = 1;
    char buffer[64];
    const std::size_t length = std::strftime(buffer, sizeof buffer, "%b", &date);
    return AnsiToUtf8(std::string_view(buffer, length));
#endif
}

std::string FormatFixed2(double value, const std::string& thousandsSep, const std::string& decimalSep)
{
    // Rounding to whole hundredths first lets a carry reach the integer part: 1999.996 becomes
    // 200000 and prints as 2000 and 00. It also keeps -0.001 from printing as minus zero.
    const long long hundredths = std::llround(value * 100.0);
    const bool negative = hundredths < 0;
    // Negated as unsigned, because the lowest long long has no positive counterpart.
    const unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(hundredths)
                                                  : static_cast<unsigned long long>(hundredths);
    const std::string digits = std::to_string(magnitude / 100);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A separator goes in wherever a multiple of three digits remains: in 1234567 before the 2
        // (six left) and before the 5 (three left).
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += thousandsSep;
        grouped += digits[i];
    }
    char fraction[3];
    std::snprintf(fraction, sizeof fraction, "%02u", static_cast<unsigned>(magnitude % 100));
    return (negative ? "-" : "") + grouped + decimalSep + fraction;
}

std::string FormatLocaleFixed2(double value)
{
#ifdef _WIN32
    const std::string thousands = UserLocaleInfo(LOCALE_STHOUSAND);
    const std::string decimal = UserLocaleInfo(LOCALE_SDECIMAL);
#else
    const std::lconv* conventions = std::localeconv();
    const std::string thousands = AnsiToUtf8(conventions->thousands_sep);
    const std::string decimal = AnsiToUtf8(conventions->decimal_point);
#endif
    return FormatFixed2(value, thousands, decimal.empty() ? std::string(1, '.') : decimal);
}
