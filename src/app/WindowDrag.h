#pragma once
// Moves a window by hand while a mouse button is held on one of its widgets (its title bar).
// The window manager's own move (startSystemMove) is driven by the left button only: under X11
// it keeps following the pointer after any other button is released, so for those buttons the
// window follows the pointer here instead, and the move ends on that button's release.
#include <QObject>
#include <QPoint>

class QWidget;

class WindowDrag : public QObject {
    Q_OBJECT
public:
    // Watches the presses, moves and releases that reach `handle`; moves handle's window.
    explicit WindowDrag(QWidget* handle);

    // Starts following the pointer from the last press of `button` on the handle.
    void follow(Qt::MouseButton button);
    bool following() const { return button_ != Qt::NoButton; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* handle_;
    Qt::MouseButton button_ = Qt::NoButton;
    Qt::MouseButton pressedButton_ = Qt::NoButton;
    QPoint pressGlobal_;
    QPoint windowAtPress_;
};
