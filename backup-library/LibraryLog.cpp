/*
 * Appends stamped lines to a log beside the loaded library, whose folder it finds by asking the
 * system which module holds LibraryFolder itself.
 */
#include "LibraryLog.h"

#include "LocalClock.h"

#include <cstdio>
#include <ctime>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

std::string LibraryFolder()
{
    std::string path;
#ifdef _WIN32
    HMODULE self = nullptr;
    // The lookup takes no reference on the module, so there is none to give back.
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&LibraryFolder), &self);
    char buffer[MAX_PATH] = {};
    GetModuleFileNameA(self, buffer, MAX_PATH);
    path = buffer;
    const auto cut = path.find_last_of("\\/");
#else
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&LibraryFolder), &info) && info.dli_fname)
        path = info.dli_fname;
    const auto cut = path.rfind('/');
#endif
    // "/opt/lib/a.so" gives "/opt/lib/"; without a separator the result is empty and the log lands
    // in the current folder.
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

void LibraryLog(const std::string& text)
{
    const std::tm local = SystemLocalTime();
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::FILE* file = std::fopen((LibraryFolder() + "Backup.dll.log").c_str(), "ab");
    if (!file)
        return;
    std::fprintf(file, "%s %s\r\n", stamp, text.c_str());
    std::fclose(file);
}
