#include "BackupStep.h"

#include "Backup.h"

#include <chrono>
#include <future>

bool TakeBackupWithProgress(const std::string& localPath, IDialogs& dialogs, IProgress& progress, std::string& backupFile)
{
    CBackup backup(localPath, dialogs);
    progress.Show("Backing up", 0, 0, true);
    // The library is handed no dialogs (a backup asks nothing), so its thread touches nothing of
    // this one's but the file name, which is read only after it has finished.
    auto running = std::async(std::launch::async, [&] { return backup.Backup(backupFile, bmStandard, 0, 0, ""); });
    while (running.wait_for(std::chrono::milliseconds(40)) != std::future_status::ready)
        progress.Show("Backing up", 0, 0, true);
    return running.get();
}
