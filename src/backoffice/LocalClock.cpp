/*
 * Breaks moments into local time, using the caller's struct instead of the C library's shared one.
 */
#include "LocalClock.h"

std::tm LocalTimeOf(std::time_t moment)
{
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &moment);
#else
    localtime_r(&moment, &local);
#endif
    return local;
}

std::tm SystemLocalTime() { return LocalTimeOf(std::time(nullptr)); }
