/*
 * Splits and completes paths as plain text, and asks the file system or the operating system about
 * folders, files and the running program. Paths are UTF-8 strings that pass through ToPath before
 * std::filesystem sees them. The program folder is shared state of the process: GetProgramFolder
 * gives an empty text until SetProgramFolder has run.
 */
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
    // Built on first use, so it exists even for a call made while other static objects are being
    // set up.
    static std::string folder;
    return folder;
}

fs::path ToPath(const std::string& utf8)
{
    // The char8_t string marks the bytes as UTF-8; from a plain string, Windows would read them in
    // its own code page.
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

} // namespace

bool CreateFolders(const std::string& path)
{
    const fs::path folder = ToPath(path);
    std::error_code error;
    if (fs::is_directory(folder, error))
        return true;
#ifdef _WIN32
    fs::create_directories(folder, error);
    return !error;
#else
    // Made one level at a time, so each new folder can take on a shared parent's group rights.
    const fs::path parent = folder.parent_path();
    // The recursion ends at an existing folder, at an empty parent (a relative "a") or at the
    // root, which is its own parent. For "a/b/" the parent is "a/b", so the deeper call makes the
    // folder and this one finds it.
    if (!parent.empty() && parent != folder && !CreateFolders(parent.string()))
        return false;
    fs::create_directory(folder, error);
    // An error does not matter if the folder is there after all, for instance because another
    // program made it meanwhile.
    if (error)
        return fs::is_directory(folder, error);
    const auto parentStatus = fs::status(parent.empty() ? fs::path(".") : parent, error);
    // The umask may have taken the group's write right: under 022 a folder in a 2775 parent would
    // be 2755, and this makes it 2775.
    if (!error && (parentStatus.permissions() & fs::perms::set_gid) != fs::perms::none)
        fs::permissions(folder, parentStatus.permissions(), error); // its group's, as the parent is
    return true;
#endif
}

std::string AddTrailingBackslash(std::string_view path, bool createFolder)
{
    std::string result(path);
    if (result.empty() || result.back() != PathSeparator)
        result += PathSeparator;
    if (createFolder)
        (void)CreateFolders(result);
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
    // readlink adds no closing zero, so the text is built from the returned length; a failure (-1)
    // gives an empty text.
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
#endif
}

std::string ExtractFilePath(std::string_view path)
{
    // `i` is one past the character tested, which keeps the unsigned index from going below zero
    // and the separator in the result: "a/b" gives "a/".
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
    // Expects a bare file name, since a dot in a folder's name would count too. "a.tar.gz" gives
    // "a.tar", and ".profile" gives an empty text.
    const auto dot = fileName.rfind('.');
    return std::string(dot == std::string_view::npos ? fileName : fileName.substr(0, dot));
}

bool FileExists(const std::string& path)
{
    // The overload with an error code does not throw for a file system error; a path that cannot
    // be examined counts as no file.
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
