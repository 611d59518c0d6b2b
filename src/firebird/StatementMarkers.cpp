// ":NAME" markers are a client-side convention; Firebird itself only knows "?".
#include "StatementMarkers.h"

namespace {

bool IsNameChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

char ClosingQuote(char open)
{
    switch (open) {
    case '(': return ')';
    case '[': return ']';
    case '{': return '}';
    case '<': return '>';
    default: return open;
    }
}

// Walks the text, copying quoted literals and comments unchanged; `marker` looks at every other
// position and returns how many characters it took (0: none, the character is copied).
template <typename Marker>
ParsedStatement Scan(const std::string& text, Marker&& marker)
{
    ParsedStatement out;
    out.sql.reserve(text.size());
    const std::size_t n = text.size();
    std::size_t i = 0;
    // Copies text[i, end) unchanged and moves on.
    auto copyTo = [&](std::size_t end) {
        out.sql.append(text, i, end - i);
        i = end;
    };
    while (i < n) {
        const char c = text[i];
        if (c == '\'' || c == '"') {
            // A doubled quote inside closes and reopens, which comes out the same.
            const std::size_t close = text.find(c, i + 1);
            copyTo(close == std::string::npos ? n : close + 1);
        } else if ((c == 'q' || c == 'Q') && i + 2 < n && text[i + 1] == '\'' &&
                   (i == 0 || !IsNameChar(text[i - 1]))) {
            // q'{...}' literals take any delimiter and hold plain quotes.
            const char closeDelim = ClosingQuote(text[i + 2]);
            std::size_t end = i + 3;
            while (end + 1 < n && !(text[end] == closeDelim && text[end + 1] == '\'')) {
                ++end;
            }
            copyTo(end + 1 < n ? end + 2 : n);
        } else if (c == '-' && i + 1 < n && text[i + 1] == '-') {
            const std::size_t eol = text.find('\n', i);
            copyTo(eol == std::string::npos ? n : eol);
        } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
            const std::size_t close = text.find("*/", i + 2);
            copyTo(close == std::string::npos ? n : close + 2);
        } else if (const std::size_t taken = marker(out, i)) {
            i += taken;
        } else {
            out.sql.push_back(c);
            ++i;
        }
    }
    return out;
}

} // namespace

ParsedStatement ParseMarkers(const std::string& text)
{
    return Scan(text, [&](ParsedStatement& out, std::size_t i) -> std::size_t {
        const std::size_t n = text.size();
        if (text[i] != ':' || i + 1 >= n) {
            return 0;
        }
        if (text[i + 1] == ':') {
            out.sql += "::";
            return 2;
        }
        if (!IsNameChar(text[i + 1])) {
            return 0;
        }
        std::size_t end = i + 1;
        while (end < n && IsNameChar(text[end])) {
            ++end;
        }
        out.names.emplace_back(text, i + 1, end - i - 1);
        out.sql.push_back('?');
        return end - i;
    });
}

ParsedStatement ParseBlockMarkers(const std::string& text)
{
    return Scan(text, [&](ParsedStatement& out, std::size_t i) -> std::size_t {
        if (text[i] != '?') {
            return 0;
        }
        out.names.push_back("?" + std::to_string(out.names.size() + 1));
        out.sql.push_back('?');
        return 1;
    });
}
