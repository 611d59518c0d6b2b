#pragma once
// The user locale's pieces of date and number formatting, as UTF-8.
#include <string>

// The separator between hours and minutes, ":" when the locale does not say.
std::string LocaleTimeSeparator();
// The abbreviated name of `month` (1 to 12), "Oct" in an English locale.
std::string LocaleShortMonthName(int month);

// `value` rounded to two decimals, digits grouped by three with `thousandsSep`.
std::string FormatFixed2(double value, const std::string& thousandsSep, const std::string& decimalSep);
// The same with the locale's separators.
std::string FormatLocaleFixed2(double value);
