#include "PathHelpers.h"

#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <climits>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

bool IsSeparator(char c)
{
#ifdef _WIN32
    return c == '\\' || c == '/' || c == ':';
#else
    return c == '/';
#endif
}

std::string& ProgramFolderStorage()
{
    static std::string folder;
    return folder;
}

fs::path ToPath(const std::string& utf8)
{
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

} // namespace

std::string AddTrailingBackslash(std::string_view path, bool createFolder)
{
    std::string result(path);
    if (result.empty() || result.back() != PathSeparator)
        result += PathSeparator;
    if (createFolder) {
        std::error_code ignored;
        if (!fs::is_directory(ToPath(result), ignored))
            fs::create_directories(ToPath(result), ignored);
    }
    return result;
}

std::string GetExeFileName()
{
#ifdef _WIN32
    std::wstring buffer(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    buffer.resize(length);
    const auto u8 = fs::path(buffer).u8string();
    return std::string(u8.begin(), u8.end());
#else
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
#endif
}

std::string ExtractFilePath(std::string_view path)
{
    for (std::size_t i = path.size(); i > 0; --i)
        if (IsSeparator(path[i - 1]))
            return std::string(path.substr(0, i));
    return {};
}

std::string ExtractFileName(std::string_view path)
{
    return std::string(path.substr(ExtractFilePath(path).size()));
}

std::string ChangeFileExtToNothing(std::string_view fileName)
{
    const auto dot = fileName.rfind('.');
    return std::string(dot == std::string_view::npos ? fileName : fileName.substr(0, dot));
}

bool FileExists(const std::string& path)
{
    std::error_code ignored;
    return fs::is_regular_file(ToPath(path), ignored);
}

bool DirectoryExists(const std::string& path)
{
    std::error_code ignored;
    return fs::is_directory(ToPath(path), ignored);
}

std::string GetProgramFolder() { return ProgramFolderStorage(); }

void SetProgramFolder(std::string folder) { ProgramFolderStorage() = std::move(folder); }
