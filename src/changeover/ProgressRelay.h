#pragma once
// Work that may block for seconds in one call (the backup library, a statement waiting for a row
// another program holds) runs on a thread of its own, so that the progress window stays painted
// and appears after half a second however the work goes. The work reports to a relay that only
// records; every 40 ms the calling thread shows each step begun since and the latest counts, and
// passes Cancel back.
#include "Progress.h"

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

class ProgressRelay : public IProgress {
public:
    void Show(const std::string& text, std::int64_t done, std::int64_t total, bool cancellable) override
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        const Report report{text, done, total, cancellable};
        if (steps_.empty() ? text != latest_.text : text != steps_.back().text)
            steps_.push_back(report); // every step is shown, however short
        latest_ = report;
    }
    bool CancelRequested() const override { return cancelRequested_; }

    // On the calling thread: shows each step begun since the last call, then the latest report,
    // and takes Cancel from what is shown.
    void ShowOn(IProgress& shown)
    {
        std::vector<Report> reports;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            reports.swap(steps_);
            reports.push_back(latest_);
        }
        for (const Report& report : reports)
            if (!report.text.empty())
                shown.Show(report.text, report.done, report.total, report.cancellable);
        cancelRequested_ = shown.CancelRequested();
    }

private:
    struct Report {
        std::string text;
        std::int64_t done = 0;
        std::int64_t total = 0;
        bool cancellable = false;
    };
    std::mutex mutex_;
    std::vector<Report> steps_;
    Report latest_;
    std::atomic<bool> cancelRequested_ = false;
};

// Runs work(relay) on a thread of its own while this thread keeps `shown` up to date; returns what
// the work returns, or throws what it threw. Nothing else may use what the work uses meanwhile.
template <typename Work>
auto RunBesideProgress(IProgress& shown, Work&& work)
{
    ProgressRelay relay;
    auto running = std::async(std::launch::async, [&] { return work(static_cast<IProgress&>(relay)); });
    while (running.wait_for(std::chrono::milliseconds(40)) != std::future_status::ready)
        relay.ShowOn(shown);
    relay.ShowOn(shown);
    return running.get();
}
