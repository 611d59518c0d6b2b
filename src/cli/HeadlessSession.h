#pragma once
// What every command without the window shares: the progress and the messages on stderr, the
// report's common fields, and how it ends (the report written, one line on stdout, the exit code).
#include "HeadlessDialogs.h"
#include "RunReport.h"
#include "StderrProgress.h"

#include <string>

struct HeadlessOptions {
    std::string site;         // the name in the report; empty: this machine's
    std::string reportFile;   // empty: no report file
    std::string markerFolder; // where the trigger marker lives; empty: beside the executable
    bool yes = false;         // change the database; without it nothing is changed
};

class HeadlessSession {
public:
    HeadlessSession(std::string command, const HeadlessOptions& options);

    StderrProgress progress;
    HeadlessDialogs dialogs;
    RunReport report;

    // Writes the report (when asked for) and the outcome line; returns the exit code. When the
    // report cannot be written the run's outcome stands, and the failure is told on stderr.
    int Finish(HeadlessOutcome outcome, const std::string& message = {});

private:
    std::string reportFile_;
};

// The outcome of a run that stopped with an error: the trigger is reported off when the marker
// still names the database.
HeadlessOutcome OutcomeOfError(const std::string& markerFolder, const std::string& database);
