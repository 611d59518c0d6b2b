/*
 * Picks between a machine key's own path and its twin under WOW6432Node by asking the hive which
 * one exists, and for a new key which one has the nearest existing parent.
 */
#include "RegistryView32.h"

#include "TextHelpers.h"

namespace registry {

namespace {

constexpr std::string_view Software = "SOFTWARE\\";
constexpr std::string_view Redirected = "SOFTWARE\\WOW6432Node";

} // namespace

std::string MachineKeyPath32(const Hive& hive, const std::string& path)
{
    const std::string_view whole(path);
    if (whole.size() <= Software.size() || !SameTextAsciiNoCase(whole.substr(0, Software.size()), Software))
        return path;
    if (SameTextAsciiNoCase(whole.substr(0, Redirected.size()), Redirected)
        && (whole.size() == Redirected.size() || whole[Redirected.size()] == '\\'))
        return path; // already the 32-bit branch
    const std::string rest = path.substr(Software.size());
    const std::string twin = std::string(Redirected) + "\\" + rest;
    // Tries the full key, then drops one trailing part per turn, the plain branch first each time.
    // For SOFTWARE\A\B where only SOFTWARE\WOW6432Node\A exists, both A\B fail, then A is found in
    // the twin, and the result is SOFTWARE\WOW6432Node\A\B.
    for (std::size_t length = rest.size();;) {
        const std::string part = rest.substr(0, length);
        if (hive.HasKey(std::string(Software) + part))
            return path;
        if (hive.HasKey(std::string(Redirected) + "\\" + part))
            return twin;
        // The length is at least 1 here, so the subtraction cannot wrap, and searching before the
        // last cut makes each turn shorter.
        length = rest.rfind('\\', length - 1);
        if (length == std::string::npos || length == 0)
            return path;
    }
}

} // namespace registry
