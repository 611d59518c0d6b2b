/*
 * Judges by environment variables alone whether a window can be shown, without trying to connect
 * to a display.
 */
#include "DisplayCheck.h"

#include <cstdlib>

std::string MissingDisplayMessage()
{
#ifdef _WIN32
    return {};
#else
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        // A variable that is set but empty counts as not set.
        return value && *value;
    };
    // A platform chosen on purpose (offscreen, say) needs no display.
    if (set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY"))
        return {};
    return "Meridel2020 needs a display to show its window, and there is none here (DISPLAY is not set).\n"
           "Start it from a desktop session, or on a virtual display with: scripts/run --xvfb\n";
#endif
}
