/*
 * Reads a selection from CSV text, either a plain three-column list or the journal of a changeover
 * run. ParseSelection first rejects contents that are unusable as a whole by throwing
 * SelectionFileError, then finds the header and hands each later record to a Reader. The Reader
 * sorts records into candidates and skipped rows with a reason, and its Finish settles duplicates
 * once every row is known. One bad row therefore never stops the others from being taken.
 */
#include "SelectionFile.h"

#include "CsvText.h"
#include "TextHelpers.h"
#include "ChangeJournal.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

namespace {

constexpr const char* JournalTitle = "Meridel2020 journal";

using Record = std::vector<std::string>;

std::string Trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A field past the end reads as empty, so callers can test columns of short records without
// checking the size.
std::string Field(const Record& record, std::size_t index)
{
    return index < record.size() ? record[index] : std::string();
}

// A record with no fields counts as blank, and so does one holding only separators and spaces,
// such as ", ,".
bool Blank(const Record& record)
{
    return std::all_of(record.begin(), record.end(), [](const std::string& f) { return Trimmed(f).empty(); });
}

// Only `a` is trimmed, so `b` must be given without surrounding blanks.
bool SameWord(const std::string& a, const std::string& b) { return SameTextAsciiNoCase(Trimmed(a), b); }

// A level by its name, or by its table as a journal names it; -1 when neither.
int LevelNamed(const std::string& text)
{
    for (int level = 0; level <= ProductLevel; ++level)
        if (SameWord(text, LevelAt(level).rowName))
            return level;
    return LevelOfTable(Trimmed(text));
}

// Ids are whole numbers from 1; anything else is not guessed at.
bool ParseId(const std::string& text, std::int64_t& id)
{
    const std::string digits = Trimmed(text);
    // Eighteen digits always fit in 64 bits, so stoll cannot overflow. A sign or a decimal point
    // fails the digit test, "0042" reads as 42, and "0" is turned down by the last line.
    if (digits.empty() || digits.size() > 18 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    id = std::stoll(digits);
    return id > 0;
}

bool ValidUtf8(const std::string& text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The lead byte's high bits give the sequence length, and 0 marks a byte that cannot start
        // one. For C3 A9, C3 >> 5 is 6, so the length is 2, and A9 >> 6 is 2, a proper
        // continuation byte.
        const std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        // The second test catches a sequence cut off by the end of the text, before the loop below
        // would read past it.
        if (length == 0 || i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2)
                return false;
        i += length;
    }
    return true;
}

// The line each record starts on: line breaks inside quoted fields count too.
std::vector<int> FirstLines(const std::vector<Record>& records)
{
    std::vector<int> lines;
    int line = 1;
    for (const Record& record : records) {
        lines.push_back(line);
        ++line;
        for (const std::string& field : record)
            line += static_cast<int>(std::count(field.begin(), field.end(), '\n'));
    }
    return lines;
}

// Row is called once per record in file order, then Finish once, which moves the result out and
// leaves the Reader spent.
class Reader {
public:
    explicit Reader(const std::string& path) { file_.path = path; }

    void Row(const Record& written, int line, bool fromJournal)
    {
        // A journal keeps a field a spreadsheet would run as a formula behind an apostrophe.
        Record record = written;
        if (fromJournal)
            for (std::string& field : record)
                field = AsWritten(field);
        // Filled in before any check, so a skipped row still carries whatever could be read. An id
        // that cannot be read stays 0.
        SelectionRow row;
        row.line = line;
        row.description = Field(record, 2);
        const int level = LevelNamed(Field(record, 0));
        const bool idRead = ParseId(Field(record, 1), row.id);
        row.level = level;
        row.levelText = Field(record, 0);
        // The first check that fails gives the reason, so the shape of the row is judged before
        // its contents.
        if (record.size() < 3)
            return Skip(row, "a row needs a level, an id and a description");
        // A journal row has further columns by design, so only a hand-made list is held to exactly
        // three.
        if (!fromJournal && record.size() > 3)
            return Skip(row, "the row has " + IntToText(static_cast<std::int64_t>(record.size())) +
                                 " fields, not 3 (a description with a comma goes in double quotes)");
        if (level < 0)
            return Skip(row, "\"" + Field(record, 0) + "\" is no level (Department, Sub-department, Third-level "
                                                      "department or Product)");
        if (!idRead)
            return Skip(row, "\"" + Field(record, 1) + "\" is no id");
        // The seventh column holds the row's outcome in the run.
        if (fromJournal && Field(record, 6) != JournalRow::JournalMoved)
            return Skip(row, "the run of the journal did not move it");
        rows_.push_back(row);
    }

    SelectionFile Finish()
    {
        // A row listed twice is taken once; listed with two descriptions, it is not taken at all.
        std::map<std::pair<int, std::int64_t>, std::vector<std::size_t>> byKey;
        // Indexes are added in ascending order, so the front of each list is the row's first
        // appearance in the file.
        for (std::size_t i = 0; i < rows_.size(); ++i)
            byKey[{rows_[i].level, rows_[i].id}].push_back(i);
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            const SelectionRow& row = rows_[i];
            const auto& same = byKey[{row.level, row.id}];
            const SelectionRow& first = rows_[same.front()];
            const bool conflicting = std::any_of(same.begin(), same.end(),
                                                 [&](std::size_t k) { return rows_[k].description != first.description; });
            if (conflicting)
                Skip(row, "listed more than once with different descriptions (lines " + Lines(same) + ")");
            else if (same.front() != i)
                Skip(row, "listed again: line " + IntToText(first.line) + " has it");
            else
                file_.rows.push_back(row);
        }
        // Row's skips were all added before the duplicates found here, so sorting by line brings
        // the two back into file order.
        std::sort(file_.skipped.begin(), file_.skipped.end(),
                  [](const SkippedRow& a, const SkippedRow& b) { return a.row.line < b.row.line; });
        return std::move(file_);
    }

    SelectionFile& File() { return file_; }

private:
    void Skip(const SelectionRow& row, std::string reason) { file_.skipped.push_back({row, std::move(reason)}); }

    std::string Lines(const std::vector<std::size_t>& indexes) const
    {
        std::string text;
        for (const std::size_t k : indexes)
            text += (text.empty() ? "" : ", ") + IntToText(rows_[k].line);
        return text;
    }

    SelectionFile file_;
    std::vector<SelectionRow> rows_;
};

std::string NotASelection(const std::string& path, const std::string& why)
{
    return path + " is not a selection file: " + why +
           ". It must be a CSV file whose first line is Level,Id,Description, or the journal of a run.";
}

} // namespace

const char* SelectionLevelName(int level)
{
    return level < 0 || level > ProductLevel ? "" : LevelAt(level).rowName;
}

SelectionFile ParseSelection(const std::string& contents, const std::string& path)
{
    std::string text = contents;
    // Must go before the header is compared, or the mark would be part of the first field and
    // neither form would be recognised.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) // a spreadsheet's byte order mark
        text.erase(0, 3);
    if (text.find_first_not_of(" \t\r\n") == std::string::npos)
        throw SelectionFileError("The selection file " + path + " is empty.");
    if (text.find('\0') != std::string::npos || !ValidUtf8(text))
        throw SelectionFileError(NotASelection(path, "it is not UTF-8 text"));
    // Quotes inside a quoted field are doubled, so a well-formed file has an even number. An open
    // one would swallow the records after it into a single field.
    if (std::count(text.begin(), text.end(), '"') % 2 != 0)
        throw SelectionFileError(NotASelection(path, "a double quote is left open"));

    const std::vector<Record> records = ParseCsv(text);
    // Runs parallel to `records`: the same index serves both.
    const std::vector<int> lines = FirstLines(records);
    std::size_t i = 0;
    while (i < records.size() && Blank(records[i]))
        ++i;
    if (i == records.size())
        throw SelectionFileError("The selection file " + path + " is empty.");

    Reader reader(path);
    // The title must match exactly, whereas the column headings below may differ in case and
    // surrounding blanks.
    const bool journal = Field(records[i], 0) == JournalTitle;
    if (journal) {
        if (Field(records[i], 1) != "changeover")
            throw SelectionFileError("The selection file " + path + " is the journal of an " + Field(records[i], 1) +
                                     ", not of a changeover run.");
        // The run's facts come first; its rows follow the header, up to a blank line.
        while (i < records.size() && !(SameWord(Field(records[i], 0), "Table") && SameWord(Field(records[i], 1), "Id")))
            ++i;
        if (i == records.size())
            throw SelectionFileError(NotASelection(path, "the journal lists no rows"));
    } else if (!(SameWord(Field(records[i], 0), "Level") && SameWord(Field(records[i], 1), "Id") &&
                 SameWord(Field(records[i], 2), "Description"))) {
        throw SelectionFileError(NotASelection(path, "line " + IntToText(lines[i]) + " is not Level,Id,Description"));
    }
    reader.File().journal = journal;
    // `i` stands on the header in both forms, so reading starts one past it.
    for (++i; i < records.size(); ++i) {
        if (Blank(records[i])) {
            if (journal)
                break; // the row count and the outcome follow
            continue;
        }
        reader.Row(records[i], lines[i], journal);
    }
    SelectionFile file = reader.Finish();
    // A file whose rows were all skipped is still returned, so the caller can show the reasons.
    if (file.rows.empty() && file.skipped.empty())
        throw SelectionFileError("The selection file " + path + " lists no rows.");
    return file;
}

SelectionFile ReadSelectionFile(const std::string& path)
{
    // Binary mode keeps the bytes as they are on disk, so the checks in ParseSelection see the
    // real contents.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw SelectionFileError("Cannot read the selection file " + path + ".");
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return ParseSelection(bytes.str(), path);
}
