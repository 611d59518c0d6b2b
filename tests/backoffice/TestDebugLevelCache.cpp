/*
 * Drives DebugLevelCache with a fake clock, a fake settings stamp and a reader that counts its
 * calls. Each case calls Get() twice, may change clock and stamp in between, and tells from the
 * count whether the second call read again.
 */
#include "DebugLevelCache.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using std::chrono::milliseconds;

// What happens between two calls: time passing, the settings changing, the first read failing.
struct CacheCase {
    const char* name;
    milliseconds between;
    bool stampChanges;
    bool firstReadFails;
    int readsAfterSecondCall;
};

class DebugLevels : public ::testing::TestWithParam<CacheCase> {};

TEST_P(DebugLevels, AreReadAgainOnlyWhenASecondPassedOrTheSettingsChanged)
{
    const auto& c = GetParam();
    std::chrono::steady_clock::time_point now{};
    std::string stamp = "file 1";
    int reads = 0;
    DebugLevelCache cache(
        [&] {
            // The count rises before the throw, so a failed first read counts as one and the retry
            // makes two.
            if (++reads == 1 && c.firstReadFails)
                throw std::runtime_error("damaged");
            // The value names the read it came from: 10 for the first, 20 for the second.
            return reads * 10;
        },
        [&] { return stamp; }, [&] { return now; });

    if (c.firstReadFails)
        EXPECT_THROW(cache.Get(), std::runtime_error);
    else
        EXPECT_EQ(cache.Get(), 10);
    // The cache's lambdas hold references, so it sees the new time at its next Get().
    now += c.between;
    if (c.stampChanges)
        stamp = "file 2";
    EXPECT_EQ(cache.Get(), c.readsAfterSecondCall * 10);
    EXPECT_EQ(reads, c.readsAfterSecondCall);
}

INSTANTIATE_TEST_SUITE_P(Log, DebugLevels,
                         ::testing::Values(CacheCase{"KeptWithinTheSecond", milliseconds(999), false, false, 1},
                                           CacheCase{"ReadAgainAfterASecond", milliseconds(1000), false, false, 2},
                                           CacheCase{"ReadAgainWhenTheSettingsChanged", milliseconds(1), true, false, 2},
                                           CacheCase{"AFailedReadIsNotKept", milliseconds(1), false, true, 2}),
                         [](const ::testing::TestParamInfo<CacheCase>& info) { return std::string(info.param.name); });

} // namespace
