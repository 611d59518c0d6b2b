/*
 * Shows a run's steps as a bar redrawn in place on a terminal and as plain lines elsewhere, and
 * tells whether a termination signal is waiting. barOpen_ links Show and Break: a drawn bar leaves
 * the cursor on its line, and Break ends that line once.
 */
#include "StderrProgress.h"

#include <csignal>

#include <unistd.h>

namespace {

constexpr int BarWidth = 30;
// Without a terminal a counting step prints its count at most this often.
constexpr auto LineInterval = std::chrono::seconds(5);

} // namespace

bool TerminationSignalPending()
{
    // Asking leaves the signal pending, so later calls go on answering true. A signal that is not
    // blocked would be delivered instead of showing up here.
    sigset_t pending;
    sigemptyset(&pending);
    if (sigpending(&pending) != 0)
        return false;
    return sigismember(&pending, SIGINT) == 1 || sigismember(&pending, SIGTERM) == 1 || sigismember(&pending, SIGHUP) == 1;
}

StderrProgress::StderrProgress(std::FILE* out) : out_(out), terminal_(::isatty(::fileno(out)) == 1) {}

StderrProgress::~StderrProgress() { Break(); }

void StderrProgress::Show(const std::string& text, std::int64_t done, std::int64_t total, bool)
{
    const bool newStep = text != step_;
    step_ = text;
    if (terminal_) {
        std::string line = ProgressText(text, done, total);
        if (total > 0) {
            // done is capped at total, or filled could pass BarWidth and the number of spaces go
            // negative. For 45 of 60 it is 30 * 45 / 60 = 22 marks and 8 spaces.
            const auto filled = static_cast<int>(BarWidth * std::min(done, total) / total);
            line = "[" + std::string(static_cast<std::size_t>(filled), '#') +
                   std::string(static_cast<std::size_t>(BarWidth - filled), ' ') + "] " + line;
        }
        // The carriage return goes back over the old bar, and the escape sequence erases what a
        // longer text left behind.
        std::fprintf(out_, "\r%s\033[K", line.c_str());
        barOpen_ = true;
        std::fflush(out_);
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    // A new step is printed at once; the same step again only if it has a total and the interval
    // has passed.
    if (!newStep && (total == 0 || now - lastLine_ < LineInterval))
        return;
    lastLine_ = now;
    std::fprintf(out_, "%s\n", ProgressText(text, done, total).c_str());
    std::fflush(out_);
}

bool StderrProgress::CancelRequested() const { return TerminationSignalPending(); }

void StderrProgress::Break()
{
    if (barOpen_)
        std::fputs("\n", out_);
    barOpen_ = false;
}
