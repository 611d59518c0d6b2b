/*
 * Writes and reads comma-separated records, and marks fields that a spreadsheet would take for
 * formulas. CsvRecord joins fields that CsvField quotes where needed, and ParseCsv undoes this in
 * one pass with a quoted/unquoted state. The apostrophe step is separate: a writer applies
 * AsSpreadsheetText before CsvRecord, and a reader applies AsWritten after ParseCsv.
 */
#include "CsvText.h"

namespace {

std::string CsvField(std::string_view field)
{
    if (field.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(field);
    std::string quoted = "\"";
    for (const char ch : field) {
        if (ch == '"')
            quoted += '"';
        quoted += ch;
    }
    return quoted + '"';
}

} // namespace

std::string CsvRecord(const std::vector<std::string>& fields)
{
    std::string record;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            record += ',';
        record += CsvField(fields[i]);
    }
    return record + "\r\n";
}

std::vector<std::vector<std::string>> ParseCsv(std::string_view text)
{
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    // Tells an empty record from none at the end of the text: "a\n" gives one record, "a," gives
    // one with two fields.
    bool any = false; // the current record has begun
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (quoted) {
            // Must come before the test for a closing quote, or the first quote of a doubled pair
            // would end the field.
            if (ch == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (ch == '"') {
                quoted = false;
            } else {
                field += ch;
            }
            continue;
        }
        if (ch == '"') {
            quoted = true;
            any = true;
        } else if (ch == ',') {
            fields.push_back(std::move(field));
            field.clear();
            any = true;
        } else if (ch == '\r' || ch == '\n') {
            // CR LF is taken as one break; otherwise its LF would add a record with one empty
            // field.
            if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            fields.push_back(std::move(field));
            field.clear();
            records.push_back(std::move(fields));
            fields.clear();
            any = false;
        } else {
            field += ch;
            any = true;
        }
    }
    if (any || !field.empty()) {
        fields.push_back(std::move(field));
        records.push_back(std::move(fields));
    }
    return records;
}

namespace {

bool NeedsApostrophe(std::string_view field)
{
    return !field.empty() && std::string_view("=+-@\t\r'").find(field.front()) != std::string_view::npos;
}

} // namespace

std::string AsSpreadsheetText(std::string_view field)
{
    return NeedsApostrophe(field) ? "'" + std::string(field) : std::string(field);
}

std::string AsWritten(std::string_view field)
{
    // Only an apostrophe that AsSpreadsheetText could have added is dropped: "'=1" gives "=1",
    // while "'abc" stays.
    if (field.size() > 1 && field.front() == '\'' && NeedsApostrophe(field.substr(1)))
        return std::string(field.substr(1));
    return std::string(field);
}
