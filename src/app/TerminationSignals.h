#pragma once
#include "Progress.h"

class QObject;

// Ctrl+C, kill and logout close the windows and leave the event loops (a modal dialog's too), so
// the program ends in order.
//
// First thing in main, before any thread exists: blocks SIGINT, SIGTERM and SIGHUP in the program's
// every thread (threads inherit it). No handler then ever runs for them: the database client
// installs one of its own that shuts the database layer down from another thread while this one
// is still inside it, which hangs the program or aborts it.
void BlockTerminationSignals();
// From then on the event loops pick a pending termination signal up every 200 ms.
void CloseWindowsOnTerminationSignals(QObject* parent);
// Whether a termination signal has come (it is taken at most once and then remembered).
bool TerminationRequested();

// Work shown in `shown` that a termination signal cancels like the Cancel button: only where the
// step may still be cancelled, so the work ends with nothing half-done.
class CancelledByTermination : public IProgress {
public:
    explicit CancelledByTermination(IProgress& shown) : shown_(shown) {}
    void Show(const std::string& text, std::int64_t done, std::int64_t total, bool cancellable) override
    {
        shown_.Show(text, done, total, cancellable);
    }
    bool CancelRequested() const override { return shown_.CancelRequested() || TerminationRequested(); }

private:
    IProgress& shown_;
};
