#pragma once
// Texts kept in a code page, as a database without a character set keeps them, to UTF-8 and back
// (through ICU).
#include <array>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

class CodePageText {
public:
    // The code page as Firebird names its character sets ("WIN1252", "WIN1250", "ISO8859_1",
    // "DOS850", "KOI8R", "UTF8", ...) or by any name ICU knows ("windows-1252", "cp1252").
    // Throws std::invalid_argument for a name neither knows.
    explicit CodePageText(const std::string& name);
    ~CodePageText();
    CodePageText(const CodePageText&) = delete;
    CodePageText& operator=(const CodePageText&) = delete;

    const std::string& Name() const { return name_; }

    // Always valid UTF-8: a byte sequence the code page does not define becomes U+FFFD.
    std::string ToUtf8(std::string_view bytes) const;
    // Throws std::range_error for a character the code page cannot hold, rather than storing
    // something else in its place.
    std::string FromUtf8(std::string_view text) const;

private:
    struct Converter;
    std::string name_;
    std::string icuName_;
    // A single-byte code page is read through a table of what each byte stands for, made once.
    bool singleByte_ = false;
    bool asciiAsIs_ = false;
    std::array<std::string, 256> bytes_;
    std::unique_ptr<Converter> converter_; // other code pages
};
