#pragma once
// Comma-separated text as spreadsheets read it (RFC 4180): fields with a comma, a quote or a line
// break are quoted, quotes inside doubled; records end with CR LF.
#include <string>
#include <string_view>
#include <vector>

std::string CsvRecord(const std::vector<std::string>& fields);

// Records and their fields; CR LF or LF end a record outside quotes. A quote left open runs to the
// end of the text and yields what it holds.
std::vector<std::vector<std::string>> ParseCsv(std::string_view text);

// A field a spreadsheet would run as a formula (it begins with = + - @, a tab or a carriage
// return) gets a leading apostrophe, which makes the spreadsheet show it as text; so does one that
// begins with an apostrophe, so that AsWritten gives every field back exactly.
std::string AsSpreadsheetText(std::string_view field);
std::string AsWritten(std::string_view field);
