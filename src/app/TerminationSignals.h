#pragma once
class QObject;

// Ctrl+C, kill and logout close the windows and leave the event loops (a modal dialog's too), so
// the program ends in order.
void CloseWindowsOnTerminationSignals(QObject* parent);
// An embedded database engine installs signal handlers of its own when it loads, which swallow
// the signal and leave the program running; call this after anything that may have loaded it.
void ReclaimTerminationSignals();
