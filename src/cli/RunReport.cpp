/*
 * Turns a RunReport into JSON text and writes it to a file. ReportedOutcome words the outcome for
 * both the report and the session's closing line, so the two agree. The ordered_json type keeps
 * keys in the order they are added, so the report reads in the order written here.
 */
#include "RunReport.h"

#include "AtomicFile.h"

#include <nlohmann/json.hpp>

namespace {

// A default-constructed value is JSON null, so an empty database, backup or journal appears as
// null and not as an empty string.
nlohmann::ordered_json TextOrNull(const std::string& text) { return text.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(text); }

} // namespace

std::string ReportedOutcome(const RunReport& report)
{
    // Only Done is reworded: a dry run without a row to move still says "nothing to do". The exit
    // code comes from the outcome itself, so "dry run" goes with 0.
    return report.dryRun && report.outcome == HeadlessOutcome::Done ? "dry run" : OutcomeText(report.outcome);
}

std::string ReportJson(const RunReport& r)
{
    nlohmann::ordered_json skipped = nlohmann::ordered_json::array();
    for (const SkippedRow& s : r.skipped)
        skipped.push_back({{"line", s.row.line},
                           {"level", s.row.level < 0 ? s.row.levelText : std::string(SelectionLevelName(s.row.level))},
                           {"id", s.row.id},
                           {"description", s.row.description},
                           {"reason", s.reason}});
    nlohmann::ordered_json counts = {{"moved", r.moved}, {"skipped", r.skipped.size()}, {"leftAlone", r.leftAlone}};
    // The key exists only in a dry run's report, so a reader must allow for its absence.
    if (r.dryRun)
        counts["wouldMove"] = r.wouldMove;
    const nlohmann::ordered_json report = {
        {"command", r.command},
        {"site", r.site},
        {"machine", r.machine},
        {"database", TextOrNull(r.database)},
        {"plan", r.plan},
        {"selection", r.selection},
        {"dryRun", r.dryRun},
        {"startedAt", r.startedAt},
        {"finishedAt", r.finishedAt},
        {"counts", counts},
        {"skipped", skipped},
        {"backup", TextOrNull(r.backup)},
        {"journal", TextOrNull(r.journal)},
        {"outcome", ReportedOutcome(r)},
        {"exitCode", ExitCodeOf(r.outcome)},
        {"message", r.message},
    };
    // Texts from a site's database need not be valid UTF-8; they are kept, never a reason to fail.
    return report.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

void WriteReport(const std::string& path, const RunReport& report)
{
    ReplaceFileAtomically(path, ReportJson(report), {});
}
