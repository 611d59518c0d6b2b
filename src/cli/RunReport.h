#pragma once
// The report of one run without the window, as JSON for whoever collects the sites' reports: the
// site, the database, the plan, what moved, was skipped or left alone, the backup and the journal,
// the outcome and the message an operator would have seen.
#include "ExitCodes.h"
#include "SelectionFile.h"

#include <cstdint>
#include <string>
#include <vector>

struct RunReport {
    std::string command;   // "apply" or "undo"
    std::string site;
    std::string machine;
    std::string database;  // as the connection opened it; empty when it never opened
    std::string plan = "built-in";
    std::string selection; // the selection file, or the journal undone
    bool dryRun = false;
    std::string startedAt;
    std::string finishedAt;
    std::int64_t moved = 0;      // rows changed (undo: put back)
    std::int64_t wouldMove = 0;  // a dry run's rows that would move
    std::int64_t leftAlone = 0;  // taken, but changed by someone else before the run reached them
    std::vector<SkippedRow> skipped;
    std::string backup;
    std::string journal;
    HeadlessOutcome outcome = HeadlessOutcome::FailedNothingChanged;
    std::string message;
};

// The outcome's text; "dry run" for a dry run that would move rows.
std::string ReportedOutcome(const RunReport& report);
std::string ReportJson(const RunReport& report);
// Replaces the file atomically; throws AtomicFileError.
void WriteReport(const std::string& path, const RunReport& report);
