/*
 * Polls with a timer that ticks inside the dialog's own event loop, so a test must arm the wait
 * before the call that blocks. The polling ends when a wanted modal window is active, and the
 * action then runs once.
 */
#include "DialogDriver.h"

#include "AdvDialogs.h"

#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace dialogdriver {
void closeLeftOpen(QWidget& widget)
{
    if (auto* form = qobject_cast<TMessageForm*>(&widget); form && !form->buttons().empty())
        form->buttons().front()->click();
    else if (auto* box = qobject_cast<QDialog*>(&widget))
        box->done(0);
}

void whenShown(std::function<bool(QWidget*)> isWanted, std::function<void(QWidget&)> action, int timeoutMs)
{
    auto* timer = new QTimer(qApp);
    timer->setInterval(10);
    // The lambda is mutable because it carries its own count of time waited: with 10 ms ticks and
    // a limit of 5000, the 501st fruitless tick (5010) gives up.
    QObject::connect(timer, &QTimer::timeout, timer, [timer, isWanted, action, timeoutMs, waited = 0]() mutable {
        QWidget* modal = QApplication::activeModalWidget();
        // Acted on once it is active, as a person first sees it: keys then reach its focus.
        if (modal && modal->isVisible() && modal->isActiveWindow() && isWanted(modal)) {
            // Stopped before the action, which may run an event loop where another tick would call
            // it again.
            timer->stop();
            timer->deleteLater();
            // Turns null if the dialog is destroyed before the check one second later.
            QPointer<QWidget> shown(modal);
            action(*modal);
            QTimer::singleShot(1000, qApp, [shown] {
                if (shown && shown->isVisible()) {
                    ADD_FAILURE() << "the dialog was left open";
                    closeLeftOpen(*shown);
                }
            });
            return;
        }
        waited += timer->interval();
        if (waited > timeoutMs) {
            ADD_FAILURE() << "no dialog of the expected kind was shown";
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}
} // namespace dialogdriver

void ClickButton(TMessageForm& form, const QString& caption)
{
    for (QPushButton* button : form.buttons()) {
        if (button->text() == caption) {
            QTest::mouseClick(button, Qt::LeftButton);
            return;
        }
    }
    ADD_FAILURE() << "no button " << caption.toStdString();
    dialogdriver::closeLeftOpen(form);
}
