#pragma once
// The journal of one run, beside its backup: the run's facts, then one row per department,
// sub-department, third-level department and product the run changed or left alone, then the
// outcome. A spreadsheet reads it (CSV, UTF-8); undo reads it back to restore exactly those rows.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

struct JournalFacts {
    std::string kind; // "changeover", or "undo" of the journal named in `undoOf`
    std::string dateTime;
    std::string machine;
    std::string user;
    std::string database; // as the connection names it
    // The database as it names itself ("created <its creation time>"): the same file at another
    // path has it, another file at the same path (restored, replaced) does not.
    std::string databaseIdentity;
    std::string backupFile;
    std::string fivePercentId; // the code moved from (the plan's source)
    std::string newVID;        // the code moved to (the plan's target)
    std::string undoOf;
    // A run of a plan file: its name and file, and its two codes as the operator reads them. Empty,
    // and not written, for the built-in plan, whose journal stays as it always was.
    std::string plan;
    std::string planFile;
    std::string sourceCode;
    std::string targetCode;
};

// Codes are the database's values as text; empty stands for NULL. "Before" and "after" are this
// change's: a row left alone has the codes it was found on, and no code after.
struct JournalRow {
    std::string table; // TBL_DEPARTMENTS, TBL_SUB_DEPARTMENTS, TBL_L3DEPARTMENTS or TBL_PRODUCTS
    std::int64_t id = 0;
    std::string description;
    std::string salesBefore;
    std::string purchaseBefore; // departments only
    std::string codeAfter;      // empty when the row was left alone
    std::string action;         // "moved", or why the row was left alone
    // A VAT code row (TBL_VAT_CODES) whose validity a plan ended: its "valid to" before in
    // `salesBefore` and after in `codeAfter`, with this action; undo puts the date back.
    static constexpr const char* ValidityEnded = "validity ended";

    bool Moved() const { return action == JournalMoved; }
    static constexpr const char* JournalMoved = "moved";
};

inline constexpr const char* OutcomeCommitted = "committed";
inline constexpr const char* OutcomeNothingChanged = "nothing changed";
inline constexpr const char* OutcomeRolledBack = "rolled back";
// The commit was sent but its reply was lost: the change may or may not be in the database.
inline constexpr const char* OutcomeUnknown = "outcome unknown";

class JournalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The journal's name: the backup's, with ".csv" for its extension.
std::string JournalPathFor(const std::string& backupFile);

// The facts of this moment on this machine (date and time, machine, operating-system user).
JournalFacts FactsOfNow(std::string kind);

// Writes the facts and every row, closed by the row count, and syncs it to disk: a journal whose
// rows end without the count was cut short. Fields a spreadsheet would take for a formula are
// written as text; ReadJournal gives them back as they were. Throws JournalError when it cannot.
void WriteJournal(const std::string& path, const JournalFacts& facts, const std::vector<JournalRow>& rows);
// Appends the outcome ("committed", "nothing changed", or "rolled back: <why>") and syncs it.
void FinishJournal(const std::string& path, const std::string& outcome);
// After a rollback: the journal says so, with the rows it lists if they were written whole; one cut
// short by a failed write is written anew without rows. Never throws, since the operator is told of
// the failure anyway; false when the note could not be written either.
bool NoteRolledBack(const std::string& path, const JournalFacts& facts, bool rowsWritten, const std::string& why);
// Notes on a committed journal that another run undid it.
void MarkJournalUndone(const std::string& path, const std::string& undoJournal, const std::string& dateTime);

struct JournalContents {
    JournalFacts facts;
    std::vector<JournalRow> rows;
    bool rowsComplete = false; // the row count was written and matches
    std::string outcome;       // empty when none was written
    std::string undoneBy;      // the undo journal, when one undid it
};

// Throws JournalError when the file cannot be read or is not a journal.
JournalContents ReadJournal(const std::string& path);
