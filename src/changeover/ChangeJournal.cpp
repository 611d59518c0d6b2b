/*
 * Keeps a CSV journal of a run beside its backup and reads it back. WriteJournal makes the file
 * with facts, a blank record, the rows, another blank record and the row count; FinishJournal and
 * MarkJournalUndone later append to it. ReadJournal walks the same sections in the same order, so
 * a change to the layout has to be made on both sides. Each write is synced to disk before the
 * call returns, and failures come out as JournalError.
 */
#include "ChangeJournal.h"

#include "CsvText.h"
#include "FileDescriptor.h"
#include "LocalClock.h"
#include "PathHelpers.h"
#include "TextHelpers.h"
#include "ThisProcess.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr const char* Title = "Meridel2020 journal";
constexpr std::size_t Columns = 7;
const std::vector<std::string> RowHeader = {"Table", "Id", "Description", "Old sales code", "Old purchase code",
                                            "New code", "Action"};

// Ties a label in the file to a member of JournalFacts, so that writing and reading share one
// table.
struct FactField {
    const char* label;
    std::string JournalFacts::*field;
    const char* planLabel = nullptr; // the label in the journal of a plan file's run, where it differs
    bool optional = false;           // written only when it has a value
};
// The order here is the order in the file. Reading goes by label, so changing a label makes that
// fact unreadable in journals already written.
const FactField FactFields[] = {
    {"Date and time", &JournalFacts::dateTime},     {"Machine", &JournalFacts::machine},
    {"Operating-system user", &JournalFacts::user}, {"Database", &JournalFacts::database},
    {"Database identity", &JournalFacts::databaseIdentity},
    {"Backup file", &JournalFacts::backupFile},
    {"Plan", &JournalFacts::plan, nullptr, true},   {"Plan file", &JournalFacts::planFile, nullptr, true},
    {"Source code", &JournalFacts::sourceCode, nullptr, true},
    {"Target code", &JournalFacts::targetCode, nullptr, true},
    {"5% code id", &JournalFacts::fivePercentId, "Source code id"},
    {"New code id", &JournalFacts::newVID, "Target code id"},
    {"Undo of", &JournalFacts::undoOf, nullptr, true},
};

// Every record has the same number of fields, as a spreadsheet expects.
std::string Record(std::vector<std::string> fields)
{
    // Short records are padded and longer ones cut: {"Rows", "3"} is written with five empty
    // fields after it.
    fields.resize(Columns);
    for (std::string& field : fields)
        field = AsSpreadsheetText(field);
    return CsvRecord(fields);
}

// Written and on disk, together with its name in the folder, or JournalError.
void WriteSynced(const std::string& path, int flags, const std::string& text)
{
    // The caller's flags decide what may exist: O_CREAT with O_EXCL makes a new file and fails on
    // an existing one, while O_APPEND alone fails when the file is missing.
    const FileDescriptor file(::open(path.c_str(), flags | O_WRONLY | O_CLOEXEC, 0644));
    if (file.get() < 0)
        throw JournalError("Cannot write the journal " + path + ": " + std::strerror(errno));
    if (!WriteAll(file.get(), text) || ::fsync(file.get()) != 0) {
        // Saved first, because unlink may overwrite errno before the message is built.
        const int error = errno;
        // A new file cut short goes again, so that the note of how the run ended finds no half
        // record before it.
        if (flags & O_EXCL)
            ::unlink(path.c_str());
        throw JournalError("Cannot write the journal " + path + ": " + std::strerror(error));
    }
    // Syncing the file does not secure its entry in the folder, so a new file could be gone after
    // a crash without this.
    SyncFolder(ExtractFilePath(path));
}

void Append(const std::string& path, const std::string& text) { WriteSynced(path, O_APPEND, text); }

std::string Field(const std::vector<std::string>& record, std::size_t index)
{
    // Records may have fewer fields than expected; a missing one reads as empty instead of going
    // out of range.
    return index < record.size() ? AsWritten(record[index]) : std::string();
}

// A record with no fields counts as blank too. Blank records separate the sections, so this
// decides where ReadJournal moves on.
bool Blank(const std::vector<std::string>& record)
{
    for (const std::string& field : record)
        if (!field.empty())
            return false;
    return true;
}

} // namespace

std::string JournalPathFor(const std::string& backupFile)
{
    const std::string name = ExtractFileName(backupFile);
    return ExtractFilePath(backupFile) + ChangeFileExtToNothing(name) + ".csv";
}

// Fills in only the kind, time, machine and user; the database, backup and code facts are left for
// the caller.
JournalFacts FactsOfNow(std::string kind)
{
    JournalFacts facts;
    facts.kind = std::move(kind);
    const std::tm now = LocalTimeOf(std::time(nullptr));
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 give "2024-03".
    facts.dateTime = IntToText(now.tm_year + 1900) + "-" + TwoDigits(now.tm_mon + 1) + "-" + TwoDigits(now.tm_mday) + " " +
                     TwoDigits(now.tm_hour) + ":" + TwoDigits(now.tm_min) + ":" + TwoDigits(now.tm_sec);
    facts.machine = HostName();
    facts.user = LoginName();
    // A user id without a login name is still recorded, as its number.
    if (facts.user.empty())
        facts.user = IntToText(::geteuid());
    return facts;
}

void WriteJournal(const std::string& path, const JournalFacts& facts, const std::vector<JournalRow>& rows)
{
    std::string text = Record({Title, facts.kind});
    // An optional fact without a value is left out, while a required one is written with an empty
    // field. The plan label replaces the usual one when the facts name a plan.
    for (const FactField& fact : FactFields)
        if (!(facts.*fact.field).empty() || !fact.optional)
            text += Record({fact.planLabel && !facts.plan.empty() ? fact.planLabel : fact.label, facts.*fact.field});
    text += Record({});
    text += Record(RowHeader);
    for (const JournalRow& row : rows)
        text += Record({row.table, IntToText(row.id), row.description, row.salesBefore, row.purchaseBefore, row.codeAfter,
                        row.action});
    text += Record({});
    // Comes after the rows, so that ReadJournal can compare the count with the rows it found.
    text += Record({"Rows", IntToText(static_cast<std::int64_t>(rows.size()))});
    // Beside the backup; a backup library that reported a name whose folder it did not make still
    // gets its journal.
    if (const std::string folder = ExtractFilePath(path); !folder.empty()) {
        std::error_code ignored; // a folder that cannot be made fails the write, which says so
        std::filesystem::create_directories(folder, ignored);
    }
    // An existing journal is not overwritten: the write fails and the earlier file stays as it
    // was.
    WriteSynced(path, O_CREAT | O_EXCL, text);
}

// Needs a journal already written by WriteJournal, because appending does not create the file.
void FinishJournal(const std::string& path, const std::string& outcome) { Append(path, Record({"Outcome", outcome})); }

// When the rows are already in the file, only the outcome is added; otherwise a journal without
// rows is made first. Any failure gives false instead of an exception, so the caller can still
// report the error that caused the rollback.
bool NoteRolledBack(const std::string& path, const JournalFacts& facts, bool rowsWritten, const std::string& why)
{
    try {
        if (!rowsWritten) // nothing was changed: the journal is written anew without rows
            WriteJournal(path, facts, {});
        FinishJournal(path, std::string(OutcomeRolledBack) + ": " + OneLine(why));
        return true;
    } catch (...) {
        return false;
    }
}

// Adds a record at the end and leaves the recorded rows untouched. The time is for people who open
// the file; ReadJournal takes only the name of the undoing journal.
void MarkJournalUndone(const std::string& path, const std::string& undoJournal, const std::string& dateTime)
{
    Append(path, Record({"Undone by", undoJournal, dateTime}));
}

JournalContents ReadJournal(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw JournalError("Cannot read the journal " + path + ".");
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const auto records = ParseCsv(bytes.str());
    // The title in the first field is what identifies a journal; other files are refused here.
    if (records.empty() || Field(records[0], 0) != Title)
        throw JournalError(path + " is not a journal of this program.");

    JournalContents journal;
    journal.facts.kind = Field(records[0], 1);
    std::size_t i = 1;
    // Accepts either label of a fact, whichever kind of run wrote it, and passes over labels it
    // does not know.
    for (; i < records.size() && !Blank(records[i]); ++i)
        for (const FactField& fact : FactFields)
            if (Field(records[i], 0) == fact.label || (fact.planLabel && Field(records[i], 0) == fact.planLabel))
                journal.facts.*fact.field = Field(records[i], 1);
    ++i; // the blank record
    // Without the expected header the facts alone are returned, and outcome and count stay unread.
    // The size is tested first because the comparison copies that many fields; further columns
    // after them are tolerated.
    if (i >= records.size() || records[i].size() < RowHeader.size() ||
        std::vector<std::string>(records[i].begin(), records[i].begin() + RowHeader.size()) != RowHeader)
        return journal;
    for (++i; i < records.size() && !Blank(records[i]); ++i) {
        const auto& r = records[i];
        JournalRow row{Field(r, 0), TextToInt(Field(r, 1), 0), Field(r, 2), Field(r, 3), Field(r, 4), Field(r, 5),
                       Field(r, 6)};
        journal.rows.push_back(std::move(row));
    }
    // Skips the blank record after the rows, then reads the closing notes in any order. A repeated
    // label overwrites the earlier one, so the latest note counts.
    for (++i; i < records.size(); ++i) {
        const std::string label = Field(records[i], 0);
        // A count that cannot be read becomes -1, which no number of rows equals, so the journal
        // is then not taken as complete.
        if (label == "Rows")
            journal.rowsComplete = TextToInt(Field(records[i], 1), -1) == static_cast<std::int64_t>(journal.rows.size());
        else if (label == "Outcome")
            journal.outcome = Field(records[i], 1);
        else if (label == "Undone by")
            journal.undoneBy = Field(records[i], 1);
    }
    return journal;
}
