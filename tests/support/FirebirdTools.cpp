/*
 * Finds Firebird's tools on disk and runs shell commands, collecting what they print.
 */
#include "FirebirdTools.h"

#include <cstdio>
#include <filesystem>

std::string FirebirdTool(const std::string& name)
{
    // Debian puts some tools on the path under their own names, all under Firebird's folder.
    const std::string inFirebirdFolder = name == "isql-fb" ? "isql" : name;
    for (const std::string& candidate : {"/usr/bin/" + name, "/usr/lib/x86_64-linux-gnu/firebird/3.0/bin/" + inFirebirdFolder})
        if (std::filesystem::exists(candidate))
            return candidate;
    return {};
}

std::string RunCommand(const std::string& command, int& exitCode)
{
    std::string output;
    std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) {
        exitCode = -1;
        return output;
    }
    char buffer[4096];
    // Reads to the end of the output before pclose, so a command that prints a lot is not stopped
    // by a full pipe.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    // This is a wait status, not the plain code: on Linux, exit 1 arrives as 256.
    exitCode = pclose(pipe);
    return output;
}
