#pragma once
// How a run without the window ends, as a deployment tool reads it. 2 stays the command line's
// own mistake.
enum class HeadlessOutcome {
    Done = 0,
    NothingToDo = 3,          // no row of the selection is on this site to move
    Refused = 4,              // the date gate, another run, a row in use, or an unusable selection
    FailedNothingChanged = 5, // no connection, no backup, a failed statement: rolled back
    TriggerLeftOff = 6,       // the trigger is still off: the next start repairs it
    OutcomeUnknown = 7,       // the commit's reply was lost: the journal and the database tell
};

inline int ExitCodeOf(HeadlessOutcome outcome) { return static_cast<int>(outcome); }

// "done", "nothing to do", "refused", "failed, nothing changed", "failed, trigger left for repair",
// "outcome unknown".
const char* OutcomeText(HeadlessOutcome outcome);

// The lines --help shows and the README repeats.
const char* ExitCodesHelp();

struct GuardedResult;
// How a run or an undo that reached the guarded change ended.
HeadlessOutcome OutcomeOfGuardedChange(const GuardedResult& result);
