/*
 * Asks the operating system afresh on each call and turns a failed lookup into an empty string.
 */
#include "ThisProcess.h"

#include <pwd.h>
#include <unistd.h>

std::string LoginName()
{
    if (const passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_name)
        return entry->pw_name;
    return {};
}

std::string HostName()
{
    char name[256] = {};
    return ::gethostname(name, sizeof name - 1) == 0 ? std::string(name) : std::string();
}
