#include "TerminationSignals.h"

#include <QApplication>
#include <QTimer>

#include <csignal>

namespace {

volatile std::sig_atomic_t terminationRequested = 0;
bool watching = false;

void OnSignal(int) { terminationRequested = 1; }

} // namespace

void ReclaimTerminationSignals()
{
    if (!watching)
        return;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signalNumber, &action, nullptr);
}

void CloseWindowsOnTerminationSignals(QObject* parent)
{
    watching = true;
    // A signal handler may only set a flag; the event loop (a modal dialog's too) looks at it.
    auto* timer = new QTimer(parent);
    QObject::connect(timer, &QTimer::timeout, parent, [] {
        // The flag stays set: a loop entered later (the main one, after a dialog shown during
        // start-up) must end too.
        if (!terminationRequested)
            return;
        QApplication::closeAllWindows();
        QCoreApplication::exit(1);
    });
    timer->start(200);
    ReclaimTerminationSignals();
}
