#pragma once
// The debug mask the log filters every line with. Reading it is a settings operation, too slow for
// every line, so it is kept for a second, or until the settings change.
// For one thread at a time: the program logs from its main thread only.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

class DebugLevelCache {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // `read` gives the mask from the settings (and may raise); `stamp` a text that changes whenever
    // the settings may have changed.
    DebugLevelCache(std::function<int()> read, std::function<std::string()> stamp, Clock clock);

    // The mask, read again when a second has passed or the stamp differs. A read that raises is not
    // kept, so the next call tries again.
    int Get();
    void Forget() { kept_.reset(); }

private:
    struct Kept {
        int mask;
        std::string stamp;
        std::chrono::steady_clock::time_point readAt;
    };

    std::function<int()> read_;
    std::function<std::string()> stamp_;
    Clock clock_;
    std::optional<Kept> kept_;
};
