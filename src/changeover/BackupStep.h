#pragma once
// The run's backup: "Backup.dll" backs the database up. It reports nothing while it works and
// cannot be stopped, so it runs beside the progress window (ProgressRelay).
#include "Dialogs.h"
#include "Progress.h"

#include <string>

// `localPath`: the database file on this machine, as the library takes it. True only when the
// library reports a usable backup; `backupFile` comes back as the file it wrote.
bool TakeBackupWithProgress(const std::string& localPath, IDialogs& dialogs, IProgress& progress, std::string& backupFile);
