#include "WindowDrag.h"

#include <QEvent>
#include <QMouseEvent>
#include <QWidget>

WindowDrag::WindowDrag(QWidget* handle) : QObject(handle), handle_(handle)
{
    handle_->installEventFilter(this);
}

void WindowDrag::follow(Qt::MouseButton button)
{
    if (button != Qt::NoButton && button == pressedButton_)
        button_ = button;
}

bool WindowDrag::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != handle_)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        // Seen before the handle's own handler, which may then ask to follow this press.
        const auto* mouse = static_cast<QMouseEvent*>(event);
        pressedButton_ = mouse->button();
        pressGlobal_ = mouse->globalPosition().toPoint();
        // From the press itself: the window's cached place can lag behind a window manager that
        // has just placed or moved it.
        windowAtPress_ = pressGlobal_ - handle_->mapTo(handle_->window(), mouse->position().toPoint());
        break;
    }
    case QEvent::MouseMove: {
        if (!following())
            break;
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // A release we never saw (the grab went elsewhere) ends the move too.
        if (!(mouse->buttons() & button_)) {
            button_ = Qt::NoButton;
            break;
        }
        handle_->window()->move(windowAtPress_ + mouse->globalPosition().toPoint() - pressGlobal_);
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() == button_) {
            button_ = Qt::NoButton;
            return true;
        }
        break;
    case QEvent::Hide:
        button_ = Qt::NoButton;
        break;
    default:
        break;
    }
    return false;
}
