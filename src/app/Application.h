#pragma once
// The application object. An exception that escapes an event handler ends here: its message is
// shown in an error box titled with the application's title and the program keeps running.
#include <QApplication>
#include <exception>
#include <functional>

// "Meridel2020": the title of the program's error boxes and the default caption of its dialogs.
QString ApplicationTitle();

// Shows the top-level error box for an exception.
void ReportException(const std::exception& error);
void ReportError(const QString& message);

// Runs a handler body; anything it throws goes to the top-level error report instead of further up.
void RunGuarded(const std::function<void()>& body);

class Application : public QApplication {
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};
