/*
 * Holds what the commands without the window share from start to end. The constructor fills the
 * report's opening fields, the command adds its own, and Finish completes the report, writes it
 * and returns the exit code. OutcomeOfError judges a thrown error by the trigger marker.
 */
#include "HeadlessSession.h"

#include "ChangeJournal.h"
#include "TriggerMarker.h"

#include <iostream>

// The lambda reaches progress through this, which relies on progress being declared before
// dialogs: it is built earlier and destroyed later.
HeadlessSession::HeadlessSession(std::string command, const HeadlessOptions& options)
    : dialogs(std::cerr, [this] { progress.Break(); }), reportFile_(options.reportFile)
{
    // Has to read command before the next line moves it away.
    const JournalFacts now = FactsOfNow(command);
    report.command = std::move(command);
    report.machine = now.machine;
    report.site = options.site.empty() ? now.machine : options.site;
    report.dryRun = !options.yes;
    report.startedAt = now.dateTime;
}

int HeadlessSession::Finish(HeadlessOutcome outcome, const std::string& message)
{
    progress.Break();
    report.outcome = outcome;
    report.finishedAt = FactsOfNow(report.command).dateTime;
    if (!message.empty()) {
        std::cerr << PlainLineEnds(message) << "\n";
        // Earlier messages stay in front: "A" followed by "B" becomes "A", a blank line and "B".
        report.message = report.message.empty() ? PlainLineEnds(message) : report.message + "\n\n" + PlainLineEnds(message);
    }
    if (!reportFile_.empty()) {
        try {
            WriteReport(reportFile_, report);
        } catch (const std::exception& error) {
            std::cerr << "The report could not be written: " << error.what() << "\n";
        }
    }
    std::cout << report.site << ": " << ReportedOutcome(report) << " (moved " << report.moved << ", skipped "
              << report.skipped.size() << ", left alone " << report.leftAlone << ")" << std::endl;
    return ExitCodeOf(outcome);
}

HeadlessOutcome OutcomeOfError(const std::string& markerFolder, const std::string& database)
{
    try {
        const TriggerMarker marker(markerFolder);
        if (!database.empty() && marker.Exists() && marker.Holds(database))
            return HeadlessOutcome::TriggerLeftOff;
    } catch (...) {
    }
    return HeadlessOutcome::FailedNothingChanged;
}
