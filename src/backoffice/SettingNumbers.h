#pragma once
// Texts of the numbers the settings carry: integers in decimal, doubles with the user locale's
// decimal separator, as the back office writes and reads them.
#include <optional>
#include <string>

// The user locale's decimal separator: the C library's LC_NUMERIC locale, or the Windows user locale.
std::string LocaleDecimalSeparator();

// A 32-bit decimal integer with an optional sign; nothing else, and no spaces.
std::optional<int> ParseSettingInteger(const std::string& text);

// General format, at most 15 significant digits, `separator` for the decimal point.
std::string FormatSettingFloat(double value, const std::string& separator);
// The inverse; surrounding spaces are allowed, a point other than `separator` is not.
std::optional<double> ParseSettingFloat(const std::string& text, const std::string& separator);
