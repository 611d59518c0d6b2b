#pragma once
// A selection file says what to move on a site without the window: one row per department,
// sub-department, third-level department or product, by level, id and description (CSV, UTF-8).
// The journal of a run is a selection file too, as it is: its moved rows are the selection.
#include "DepartmentLevels.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// A row's level is LevelAt's: the tree's three department levels (0 to 2), then the products.
// "Department", "Sub-department", "Third-level department" or "Product"; "" for -1.
const char* SelectionLevelName(int level);

struct SelectionRow {
    int line = 0; // where it stands in the file, from 1
    int level = 0;         // -1: the file's text is no level
    std::string levelText; // as the file has it
    std::int64_t id = 0;
    std::string description;
};

// A row of the file that is not taken, and why.
struct SkippedRow {
    SelectionRow row;
    std::string reason;
};

struct SelectionFile {
    std::string path;
    bool journal = false;             // read from the journal of a run
    std::vector<SelectionRow> rows;   // each level and id once
    std::vector<SkippedRow> skipped;  // rows that cannot be understood, duplicates
};

// The file as a whole cannot be used (unreadable, empty, not a CSV of this form); nothing is taken.
class SelectionFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// `text` is the file's contents, `path` its name for messages.
SelectionFile ParseSelection(const std::string& text, const std::string& path);
SelectionFile ReadSelectionFile(const std::string& path);
