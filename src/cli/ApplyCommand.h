#pragma once
// --apply: the window's changeover without the window, on the rows a selection file names. The
// same loading, the same run (date gate, one run per database, verified backup, journal, the
// trigger off around one transaction, rows in use); only the ticks come from the file. Without
// --yes it is a dry run: it loads without creating the new code, and prints what would move.
#include "ChangeoverPlan.h"
#include "HeadlessSession.h"

#include <ostream>
#include <string>

class ApplyCommand {
public:
    struct Options {
        std::string selection;
        HeadlessOptions headless;
        ChangeoverPlan plan = BuiltInPlan();
    };

    explicit ApplyCommand(Options options) : options_(std::move(options)) {}
    // Returns the exit code (ExitCodes.h); what would move goes to `out`, everything else to stderr.
    int Run(std::ostream& out);

private:
    Options options_;
};
