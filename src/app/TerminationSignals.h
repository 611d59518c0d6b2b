#pragma once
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
