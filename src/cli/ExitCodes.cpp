/*
 * Puts a run's outcome into words and holds the help text that explains the exit codes. The
 * numbers in that text are typed by hand and have to be kept equal to the values of
 * HeadlessOutcome, which ExitCodeOf returns unchanged.
 */
#include "ExitCodes.h"

const char* OutcomeText(HeadlessOutcome outcome)
{
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // out a newly added one. The return after the switch covers a value outside the enumeration.
    switch (outcome) {
    case HeadlessOutcome::Done:
        return "done";
    case HeadlessOutcome::NothingToDo:
        return "nothing to do";
    case HeadlessOutcome::Refused:
        return "refused";
    case HeadlessOutcome::FailedNothingChanged:
        return "failed, nothing changed";
    case HeadlessOutcome::TriggerLeftOff:
        return "failed, trigger left for repair";
    case HeadlessOutcome::OutcomeUnknown:
        return "outcome unknown";
    }
    return "failed, nothing changed";
}

const char* ExitCodesHelp()
{
    return "Exit codes of --apply and of --undo --yes:\n"
           "  0  done (a dry run: it would move rows)\n"
           "  2  the command line is wrong\n"
           "  3  nothing to do: no row of the selection is on this site to move\n"
           "  4  refused: before the start date, another run on the database, a row in use, or a\n"
           "     selection file that cannot be used; nothing changed\n"
           "  5  failed with nothing changed (no connection, no backup, a statement failed)\n"
           "  6  the department trigger is left off (the change failed, or was saved and the trigger\n"
           "     could not go on again); the next start switches it on\n"
           "  7  the database's reply to saving the change was lost: its journal and the database tell\n"
           "SIGINT, SIGTERM or SIGHUP cancel a run while nothing has changed (5); once the trigger\n"
           "is off, the run finishes first.\n";
}
