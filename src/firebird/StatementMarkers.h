#pragma once
#include <string>
#include <vector>

// Splits statement text into the text Firebird takes ("?" markers) and the marker names in order.
struct ParsedStatement {
    std::string sql;
    std::vector<std::string> names;
};
ParsedStatement ParseMarkers(const std::string& text);
