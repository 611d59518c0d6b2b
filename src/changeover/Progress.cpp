#include "Progress.h"

namespace {

// Thousands grouped with commas, as the window's other numbers are written.
std::string Grouped(std::int64_t value)
{
    std::string digits = std::to_string(value < 0 ? -value : value);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), ",");
    return value < 0 ? "-" + digits : digits;
}

} // namespace

std::string ProgressText(const std::string& text, std::int64_t done, std::int64_t total)
{
    if (total <= 0)
        return text;
    return text + " " + Grouped(done) + " of " + Grouped(total);
}
