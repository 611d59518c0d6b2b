#include "BackupStep.h"

#include "Backup.h"
#include "ProgressRelay.h"

bool TakeBackupWithProgress(const std::string& localPath, IDialogs& dialogs, IProgress& progress, std::string& backupFile)
{
    CBackup backup(localPath, dialogs); // a backup asks nothing: the dialogs are not used on the thread
    return RunBesideProgress(progress, [&](IProgress& relay) {
        relay.Show("Backing up", 0, 0, true);
        return backup.Backup(backupFile, bmStandard, 0, 0, "");
    });
}
