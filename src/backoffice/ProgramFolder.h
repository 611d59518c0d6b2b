#pragma once
// The back office's program folder, worked out once at process start.
#include <string>

// The folder named by the "ProgramFolder" setting when it holds "OrvixMain.exe"; else the folder of
// `exePath` when it holds one; else that folder's parent. Ends in a separator; the folder is created
// when missing.
std::string FindProgramFolder(const std::string& exePath);
// The same for the running executable.
std::string FindProgramFolder();
// Stores FindProgramFolder() for GetProgramFolder().
void InitProgramFolder();
