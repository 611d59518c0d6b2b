/*
 * Turns the result of a guarded change into the outcome that a command without the window reports.
 */
#include "ExitCodes.h"

#include "GuardedChange.h"

HeadlessOutcome OutcomeOfGuardedChange(const GuardedResult& result)
{
    // Tested first because it outranks the end: a committed change whose trigger is still off
    // gives 6, not 0.
    if (result.triggerStillOff)
        return HeadlessOutcome::TriggerLeftOff;
    switch (result.end) {
    case GuardedEnd::Committed:
        return HeadlessOutcome::Done;
    case GuardedEnd::NotStarted:
        return HeadlessOutcome::Refused;
    case GuardedEnd::NothingChanged:
        return result.heldByAnother ? HeadlessOutcome::Refused : HeadlessOutcome::FailedNothingChanged;
    case GuardedEnd::OutcomeUnknown:
        return HeadlessOutcome::OutcomeUnknown;
    case GuardedEnd::BackupFailed:
    case GuardedEnd::Cancelled:
        break;
    }
    return HeadlessOutcome::FailedNothingChanged;
}
