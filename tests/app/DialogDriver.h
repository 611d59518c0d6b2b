#pragma once
// Answers real modal dialogs in tests: waits, from the event loop the dialog runs, until a modal
// window of the wanted kind is shown, then hands it to an action that closes it (by a click or a
// key, as a person would). A dialog that never shows, or is left open, fails the test and is
// closed so the test cannot hang.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <functional>

class TMessageForm;

namespace dialogdriver {
void whenShown(std::function<bool(QWidget*)> isWanted, std::function<void(QWidget&)> action, int timeoutMs);
void closeLeftOpen(QWidget& widget);
} // namespace dialogdriver

template <typename Dialog>
void WhenModalShows(std::function<void(Dialog&)> action, int timeoutMs = 5000)
{
    dialogdriver::whenShown([](QWidget* w) { return qobject_cast<Dialog*>(w) != nullptr; },
                            [action](QWidget& w) { action(*qobject_cast<Dialog*>(&w)); }, timeoutMs);
}

// Clicks the dialog's button with this caption.
void ClickButton(TMessageForm& form, const QString& caption);
