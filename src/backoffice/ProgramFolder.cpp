#include "ProgramFolder.h"

#include "OrvixReg.h"
#include "PathHelpers.h"

namespace {

const std::string MainProgram = "OrvixMain.exe";

std::string ProgramFolderSetting()
{
    // Start-up must go on with a damaged or mistyped setting: the program then looks beside the
    // executable, just as when the setting is missing.
    try {
        TOrvixReg reg;
        return reg.ReadString("", "ProgramFolder", "", 0);
    } catch (const RegistryError&) {
        return {};
    }
}

} // namespace

std::string FindProgramFolder(const std::string& exePath)
{
    std::string folder = ProgramFolderSetting();
    if (!FileExists(folder + PathSeparator + MainProgram)) {
        folder = ExtractFilePath(exePath);
        if (!FileExists(folder + MainProgram)) {
            std::string withoutSeparator = folder;
            if (!withoutSeparator.empty())
                withoutSeparator.pop_back();
            folder = ExtractFilePath(withoutSeparator);
        }
    }
    return AddTrailingBackslash(folder, true);
}

std::string FindProgramFolder() { return FindProgramFolder(GetExeFileName()); }

void InitProgramFolder() { SetProgramFolder(FindProgramFolder()); }
