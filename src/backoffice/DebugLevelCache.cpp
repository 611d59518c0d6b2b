#include "DebugLevelCache.h"

DebugLevelCache::DebugLevelCache(std::function<int()> read, std::function<std::string()> stamp, Clock clock)
    : read_(std::move(read)), stamp_(std::move(stamp)), clock_(std::move(clock))
{
}

int DebugLevelCache::Get()
{
    const auto now = clock_();
    // Taken before the read: a change made while reading shows at the next call.
    std::string stamp = stamp_();
    if (kept_ && kept_->stamp == stamp && now - kept_->readAt < std::chrono::seconds(1))
        return kept_->mask;
    kept_.reset();
    const int mask = read_();
    kept_ = Kept{mask, std::move(stamp), now};
    return mask;
}
