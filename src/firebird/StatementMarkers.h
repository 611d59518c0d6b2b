#pragma once
#include <string>
#include <vector>

// Splits statement text into the text Firebird takes ("?" markers) and the marker names in order.
struct ParsedStatement {
    std::string sql;
    std::vector<std::string> names;
};
ParsedStatement ParseMarkers(const std::string& text);

// Text for an execute block, which names its own variables ":NAME": it goes to Firebird as it is,
// and its parameters are the "?" in its header, named "?1", "?2" ... in order.
ParsedStatement ParseBlockMarkers(const std::string& text);
