#pragma once
// A plan may end its source code's validity when its rows move on: the code's "valid to" becomes
// the day before the plan's start, in the run's transaction, and undo puts it back.
#include "ChangeJournal.h"
#include "Database.h"

#include <cstdint>
#include <optional>
#include <string>

// Sets the code's VALID_TO to `lastDay` ("2022-03-31") when it is later (or open). Returns the
// journal row (TBL_VAT_CODES, "valid to" before and after); none when there was nothing to end.
std::optional<JournalRow> EndCodeValidity(Query& q1, std::int64_t codeId, const std::string& lastDay);

// Puts back the "valid to" a journal row ended, only while the code still ends on that day.
// Returns the row for undo's journal: restored, or left alone and why.
JournalRow RestoreCodeValidity(Query& q1, const JournalRow& ended);
