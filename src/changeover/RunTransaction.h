#pragma once
// How long a guarded change's statements wait for a row another program holds.
#include "Database.h"

// The change's own transaction and the trigger statements wait this long for a held row
// (everything else keeps the usual thirty seconds), then say who holds it.
inline constexpr int RunLockTimeoutSeconds = 3;

inline TransactionOptions RunTransactionOptions()
{
    TransactionOptions options;
    options.lockTimeoutSeconds = RunLockTimeoutSeconds;
    return options;
}
