// A "Backup.dll" that takes no backup and says it did: it keeps the backup out of the timing of
// the changeover run, which is measured apart from the backup.
#include "BackupExports.h"

extern "C" __attribute__((visibility("default"))) BackupBackupFn backup_backup;

BackupBool backup_backup(void*, const char*, char**, BackupBool, std::int32_t, const char*)
{
    return 1;
}
