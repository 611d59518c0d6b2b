#pragma once
// A finished backup must survive a power cut the moment the library says it is done: the file's
// data and the folder entry that names it reach the disk first.
#include <filesystem>

// Each throws std::runtime_error (with the system's reason) when the sync fails.
void SyncFileToDisk(const std::filesystem::path& file);
void SyncFolderToDisk(const std::filesystem::path& folder);
