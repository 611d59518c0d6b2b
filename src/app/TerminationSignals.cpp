/*
 * Ends the program's event loop on SIGINT, SIGTERM or SIGHUP without a signal handler: the signals
 * are blocked so that they stay pending, and a timer polls for them. Blocking belongs before other
 * threads start, since new threads inherit the mask.
 */
#include "TerminationSignals.h"

#include <QApplication>
#include <QTimer>

#include <csignal>
#include <ctime>

namespace {

sigset_t TerminationSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&set, signalNumber);
    return set;
}

// A signal taken stays taken: a loop entered later (the main one, after a dialog shown during
// start-up) must end too.
bool terminationRequested = false;

bool TerminationPending()
{
    if (terminationRequested)
        return true;
    const sigset_t set = TerminationSet();
    const timespec noWait{0, 0};
    // The zero timeout makes this return at once, with a signal number or -1. Taking a signal
    // consumes it, hence the flag.
    terminationRequested = sigtimedwait(&set, nullptr, &noWait) > 0;
    return terminationRequested;
}

} // namespace

bool TerminationRequested() { return TerminationPending(); }

void BlockTerminationSignals()
{
    const sigset_t set = TerminationSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void CloseWindowsOnTerminationSignals(QObject* parent)
{
    auto* timer = new QTimer(parent);
    QObject::connect(timer, &QTimer::timeout, parent, [] {
        if (!TerminationPending())
            return;
        QApplication::closeAllWindows();
        // A window may refuse to close, as ProgressWindow does, so the loop is also told to exit.
        QCoreApplication::exit(1);
    });
    timer->start(200);
}
