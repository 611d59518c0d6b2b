// A "Backup.dll" for the kill loop that never opens the database: it makes an empty file under the
// proposed name, or the next free one as ours does ("-2", "-3", ...), hands that name back and
// says the backup was taken.
#include "BackupExports.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

extern "C" __attribute__((visibility("default"))) BackupBackupFn backup_backup;

BackupBool backup_backup(void*, const char*, char** nameBuffer, BackupBool, std::int32_t, const char*)
{
    if (!nameBuffer || !*nameBuffer || !**nameBuffer)
        return 0;
    const fs::path proposed(*nameBuffer);
    std::error_code ignored;
    fs::create_directories(proposed.parent_path(), ignored);
    fs::path name = proposed;
    for (int n = 2; fs::exists(name, ignored) && n < 1000; ++n)
        name = proposed.parent_path() / (proposed.stem().string() + "-" + std::to_string(n) + proposed.extension().string());
    const std::string text = name.string();
    if (text.size() >= static_cast<std::size_t>(BackupNameBufferSize) || !std::ofstream(name))
        return 0;
    std::memcpy(*nameBuffer, text.c_str(), text.size() + 1);
    return 1;
}
