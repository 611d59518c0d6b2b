#pragma once
// The steps of a run without a window: one line per step on stderr, or a bar redrawn in place when
// stderr is a terminal. Cancel is a termination signal (SIGINT, SIGTERM, SIGHUP), which main keeps
// blocked: it ends the run with nothing changed until the trigger goes off, as Cancel does.
#include "Progress.h"

#include <chrono>
#include <cstdio>
#include <string>

class StderrProgress : public IProgress {
public:
    explicit StderrProgress(std::FILE* out = stderr);
    ~StderrProgress() override;
    void Show(const std::string& text, std::int64_t done, std::int64_t total, bool cancellable) override;
    bool CancelRequested() const override;
    // Ends a bar's line before other text is written.
    void Break();

private:
    std::FILE* out_;
    bool terminal_;
    bool barOpen_ = false;
    std::string step_;
    std::chrono::steady_clock::time_point lastLine_{};
};

// A termination signal is waiting (blocked since main began).
bool TerminationSignalPending();
