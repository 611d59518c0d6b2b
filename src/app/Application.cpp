/*
 * Turns exceptions into a modal error box so that they do not end the program. Application::notify
 * covers what Qt delivers to a receiver, RunGuarded covers a body that is called directly, and
 * both end in ReportException or ReportError.
 */
#include "Application.h"

#include "ProgramIcon.h"
#include "Version.h"

#include <QMessageBox>

QString ApplicationTitle()
{
    return QStringLiteral("Meridel2020");
}

void ReportError(const QString& message)
{
    QMessageBox box(QMessageBox::Critical, ApplicationTitle(), message, QMessageBox::Ok);
    box.setObjectName(QStringLiteral("TopLevelError"));
    // exec() runs an event loop of its own: the caller waits here until the box is dismissed,
    // while other events go on being delivered.
    box.exec();
}

void ReportException(const std::exception& error)
{
    ReportError(QString::fromUtf8(error.what()));
}

void RunGuarded(const std::function<void()>& body)
{
    try {
        body();
    } catch (const std::exception& error) {
        ReportException(error);
    } catch (...) {
        ReportError(QStringLiteral("Unknown error"));
    }
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(ApplicationTitle());
    setApplicationVersion(QString::fromLatin1(ProgramVersion));
    // Lets the desktop match the window to the menu entry meridel2020.desktop.
    setDesktopFileName(QStringLiteral("meridel2020"));
    setWindowIcon(ProgramIcon());
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    // Nothing may reach std::terminate: the program reports and goes on.
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ReportException(error);
    } catch (...) {
        ReportError(QStringLiteral("Unknown error"));
    }
    // Reached only after an exception was reported; false tells Qt that the event was not handled.
    return false;
}
