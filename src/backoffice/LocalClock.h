#pragma once
// The local wall-clock time, replaceable so that tests can fix the date.
#include <ctime>
#include <functional>

using LocalClock = std::function<std::tm()>;

// The current local time from the system clock.
std::tm SystemLocalTime();
// A moment as local time.
std::tm LocalTimeOf(std::time_t moment);
