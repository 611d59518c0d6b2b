#pragma once
// Text and number helpers shared by the whole program. Texts are UTF-8: widths, cuts and token
// positions count characters, never bytes.
#include <cstdint>
#include <string>
#include <string_view>

// Number of UTF-8 characters in a text (a stray byte counts as one character).
std::size_t Utf8Length(std::string_view text);
// The first `count` characters of a text; never splits a multi-byte character.
std::string Utf8Left(std::string_view text, std::size_t count);
// The longest prefix of at most `maxBytes` bytes that ends on a character boundary.
std::string Utf8CutBytes(std::string_view text, std::size_t maxBytes);

// Token `index` of `text` split at every `separator`; empty when there is no such token.
// A negative index gives token 0.
std::string GetToken(int index, std::string_view text, std::string_view separator);
// Occurrences of `separator` (overlapping ones each counted) + 1.
int TokenCount(std::string_view text, std::string_view separator);

// `pad` is one character (UTF-8). Truncation keeps the leftmost `width` characters.
std::string PadRight(std::string_view text, int width, std::string_view pad, bool truncate);
std::string PadLeft(std::string_view text, int width, std::string_view pad, bool truncate);

std::string IntToText(std::int64_t value);
// Decimal, or hexadecimal after "$", "x", "X", "0x" or "0X"; optional sign after leading spaces.
// Anything else, or a value outside 64 bits, gives `defaultValue`. Never throws.
std::int64_t TextToInt(std::string_view text, std::int64_t defaultValue);

// Capitals for the letters a-z only; every other byte, multi-byte characters included, stays as it
// is, as registry and table names compare.
constexpr char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
std::string AsciiUpper(std::string_view text);
bool SameTextAsciiNoCase(std::string_view a, std::string_view b);
// Orders as the registry lists names: byte by byte after AsciiUpper.
bool LessAsciiNoCase(std::string_view a, std::string_view b);

// Line breaks turned into single blanks, for one line of a log (the database's messages span several).
std::string OneLine(std::string_view text);

// Without the blanks and control characters at either end.
std::string TrimControls(std::string_view text);

// Two digits, with a leading zero below 10 (dates and times in names).
std::string TwoDigits(int value);

std::string BoolToYN(bool value);
bool YNToBool(std::string_view text);
