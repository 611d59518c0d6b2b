#pragma once
// Conversion between our UTF-8 texts and the system's ANSI code page, used where text leaves the
// program as bytes: the log files and the backup library. On POSIX the "ANSI code page" is the
// character set of the current locale.
#include <string>
#include <string_view>

// Characters the code page cannot hold become "?".
std::string Utf8ToAnsi(std::string_view text);
std::string AnsiToUtf8(std::string_view text);
// True when the ANSI code page is UTF-8, so no conversion takes place.
bool AnsiIsUtf8();

#ifndef _WIN32
// The conversion behind the two above, with the character sets named (iconv names).
std::string ConvertCharset(std::string_view text, const char* from, const char* to);
#endif
