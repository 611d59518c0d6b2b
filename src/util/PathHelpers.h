#pragma once
// Path helpers and the thin platform layer for files and the running executable.
#include <string>
#include <string_view>

#ifdef _WIN32
inline constexpr char PathSeparator = '\\';
#else
inline constexpr char PathSeparator = '/';
#endif

// Appends the platform's separator unless the path already ends in one; with `createFolder`,
// also creates the folder and every missing parent. A folder that cannot be made is not reported.
std::string AddTrailingBackslash(std::string_view path, bool createFolder);
// Makes the folder and every missing parent; false when it is not there afterwards. A folder made
// inside one a group shares (setgid, 2770 or 2775) gets the same rights, so that every member can
// write in it, not only the operator who happened to make it.
bool CreateFolders(const std::string& path);

// Full path of the running executable.
std::string GetExeFileName();

// Everything up to and including the last separator (or drive colon on Windows); empty if none.
std::string ExtractFilePath(std::string_view path);
// The file name after the last separator.
std::string ExtractFileName(std::string_view path);
// The file name without its last extension.
std::string ChangeFileExtToNothing(std::string_view fileName);

bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);

// The back office's program folder, found once at process start; ends in a separator.
std::string GetProgramFolder();
void SetProgramFolder(std::string folder);
