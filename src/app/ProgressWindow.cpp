/*
 * Reports the progress of work that runs on the GUI thread. The work calls Show again and again;
 * Show stores the report, decides whether the window is due to appear or be redrawn, and lets Qt
 * process events so that painting and a press on Cancel get through. Cancelling only sets a flag,
 * which the work has to read through CancelRequested. ProgressDialogs wraps another IDialogs and
 * hides the window before each message.
 */
#include "ProgressWindow.h"

#include "AdvDialogs.h"
#include "DockLayout.h"
#include "SimplePanel.h"
#include "UiFont.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

namespace {
const QColor formColour(66, 69, 66);
constexpr int windowWidth = 460;
constexpr int windowHeight = 122;
constexpr int stripHeight = 48;
// Limits redrawing to about 25 times a second, however often the work reports.
constexpr int repaintEveryMs = 40;

QLabel* whiteLabel(const QString& name, const QString& accessible, QWidget* parent, QColor colour = Qt::white)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setAccessibleName(accessible);
    label->setFont(DesignFont(13));
    // Step texts are shown literally; anything in them that looks like markup is not interpreted.
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}
} // namespace

// The anchor is used for placing only. It is not the Qt parent, so it does not own this window,
// and it must stay alive while Show may still place the window.
ProgressWindow::ProgressWindow(QWidget* anchor, Placement placement, int showAfterMs)
    : QDialog(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), anchor_(anchor),
      placement_(placement), showAfterMs_(showAfterMs)
{
    setObjectName(QStringLiteral("ProgressForm"));
    setAccessibleName(QStringLiteral("Progress"));
    setWindowTitle(QStringLiteral("Meridel2020"));
    setWindowModality(Qt::ApplicationModal);
    setFont(DesignFont(13));
    setFixedSize(windowWidth, windowHeight);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, formColour);
    setPalette(pal);
    setAutoFillBackground(true);

    auto* layout = new DockLayout(this);
    pnBack = new SimplePanel(QStringLiteral("pnBack"), Qt::white, this);
    pnBack->setAccessibleName(QStringLiteral("Frame"));
    // pnBack is white and its children leave one-pixel margins, so its colour shows through as a
    // thin frame around and between them.
    layout->addDocked(pnBack, Dock::Fill, 0, QMargins(1, 1, 1, 1));
    pnButtons = new SimplePanel(QStringLiteral("pnButtons"), formColour, pnBack);
    pnButtons->setAccessibleName(QStringLiteral("Button strip"));
    // The strip is docked before pnMain because a Fill child takes all that is left. Its top
    // margin already leaves the dividing line, which is why pnMain has a bottom margin of 0.
    pnBack->dock()->addDocked(pnButtons, Dock::Bottom, stripHeight, QMargins(1, 1, 1, 1));
    pnMain = new SimplePanel(QStringLiteral("pnMain"), formColour, pnBack);
    pnMain->setAccessibleName(QStringLiteral("Step"));
    pnBack->dock()->addDocked(pnMain, Dock::Fill, 0, QMargins(1, 1, 1, 0));

    // 460 less one pixel for each of two margins on both sides (2 + 2) and 16 of padding left and
    // right (32) gives 424.
    const int inner = windowWidth - 2 - 2 - 32;
    lbStep = whiteLabel(QStringLiteral("lbStep"), QStringLiteral("Step"), pnMain);
    lbStep->setGeometry(16, 12, inner, 20);
    pbStep = new QProgressBar(pnMain);
    pbStep->setObjectName(QStringLiteral("pbStep"));
    pbStep->setAccessibleName(QStringLiteral("Progress of the step"));
    pbStep->setTextVisible(false);
    pbStep->setGeometry(16, 40, inner, 14);
    // The theme leaves bars to the platform; this one takes the message dialogs' colours.
    pbStep->setStyleSheet(QStringLiteral("QProgressBar { border: 1px solid #222422; border-radius: 2px; background: #3c3f3c; }"
                                         "QProgressBar::chunk { background: #9fb8d0; }"));

    lbNote = whiteLabel(QStringLiteral("lbNote"), QStringLiteral("Note"), pnButtons, QColor(200, 200, 200));
    lbNote->setGeometry(16, 9, inner - 110, 30);
    btCancel = new QPushButton(QStringLiteral("&Cancel"), pnButtons);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    btCancel->setAccessibleName(QStringLiteral("Cancel"));
    btCancel->setCursor(Qt::PointingHandCursor);
    // The button starts at 460 - 4 - 16 - 100 = 340. The note runs from 16 to 330, so the two stay
    // 10 pixels apart.
    btCancel->setGeometry(windowWidth - 4 - 16 - 100, 7, 100, 32);
    btCancel->hide();
    connect(btCancel, &QPushButton::clicked, this, &ProgressWindow::cancelClicked);
}

void ProgressWindow::Show(const std::string& text, std::int64_t done, std::int64_t total, bool cancellable)
{
    // Stored before any early return, so whatever is drawn next uses the latest report even if
    // this one is not shown.
    text_ = text;
    done_ = done;
    total_ = total;
    cancellable_ = cancellable;
    // The clock starts with the first report after construction or Pause. The delay is checked
    // only when a report comes in: with 500 ms, one at 300 ms shows nothing and the next at 700 ms
    // opens the window.
    if (!working_.isValid())
        working_.start();
    if (!isVisible()) {
        if (working_.elapsed() < showAfterMs_)
            return; // short work never flashes a window
        // Filled in and placed while still hidden, so the window first appears with its text and
        // in its final position.
        apply();
        place();
        show();
        raise();
        activateWindow();
    } else if (painted_.isValid() && painted_.elapsed() < repaintEveryMs) {
        return;
    } else {
        apply();
    }
    // The work runs on this thread: letting the events through here is what repaints the window
    // (and takes a press on Cancel). It is modal, so nothing else of the program takes input.
    QApplication::processEvents();
    // Restarted after the events are handled, so the time spent on them does not count towards the
    // 40 ms. A press on Cancel handled there makes CancelRequested true by the time Show returns.
    painted_.start();
}

void ProgressWindow::apply()
{
    lbStep->setText(QString::fromStdString(ProgressText(text_, done_, total_)));
    if (total_ > 0) {
        pbStep->setRange(0, 1000);
        // Scaled to thousandths so that 64-bit counts fit the bar's int range: 250 of 2000 gives
        // 125. A done beyond total is cut to total and gives 1000.
        pbStep->setValue(static_cast<int>(std::min<std::int64_t>(done_, total_) * 1000 / total_));
    } else {
        pbStep->setRange(0, 0); // busy: the step cannot say how far it is
    }
    // A requested cancel takes precedence over the normal states. The flag is never cleared, not
    // even by Pause, so one window serves one cancellable piece of work.
    if (cancelRequested_) {
        btCancel->setVisible(cancellable_);
        btCancel->setEnabled(false);
        lbNote->setText(QStringLiteral("Cancelling: nothing will be changed."));
    } else if (cancellable_) {
        btCancel->setVisible(true);
        btCancel->setEnabled(true);
        lbNote->setText(QString());
    } else {
        btCancel->setVisible(false);
        lbNote->setText(QStringLiteral("This step cannot be cancelled."));
    }
}

// Called only when the window is about to appear, so it does not follow an anchor that moves
// later. The screen's centre is the fallback when the anchor is null or hidden.
void ProgressWindow::place()
{
    QRect area;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->geometry();
    QPoint at = area.center() - QPoint(width() / 2, height() / 2);
    if (anchor_ && anchor_->isVisible()) {
        const QRect frame = anchor_->frameGeometry();
        at = placement_ == Placement::Below ? QPoint(frame.center().x() - width() / 2, frame.bottom() + 12)
                                            : frame.center() - QPoint(width() / 2, height() / 2);
    }
    move(at);
}

void ProgressWindow::Pause()
{
    // Invalid timers make the next Show begin the delay anew and draw without regard to the 40 ms
    // limit. The stored report and a cancel request are kept.
    hide();
    working_.invalidate();
    painted_.invalidate();
}

void ProgressWindow::cancelClicked()
{
    // Show stores the new value before it decides whether to redraw, so the button on screen can
    // lag behind; the stored value decides.
    if (!cancellable_)
        return;
    cancelRequested_ = true;
    // Shows the cancelling note at once instead of waiting for the next report.
    apply();
}

void ProgressWindow::keyPressEvent(QKeyEvent* event)
{
    // As the message dialogs: only a button acts, Escape and Alt+F4 do nothing.
    if (IsKeyThatClosesWithoutAButton(event)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void ProgressWindow::closeEvent(QCloseEvent* event)
{
    // The work ends it, not the window manager.
    event->ignore();
}

int ProgressDialogs::AskYesNo(const std::string& message, const std::string& caption)
{
    // Has to come first: the progress window is application-modal and stays on top, so it could
    // cover the question. The time taken to answer is also kept out of the delay.
    progress_.Pause();
    return dialogs_.AskYesNo(message, caption);
}

int ProgressDialogs::ShowInfo(const std::string& message, const std::string& caption)
{
    progress_.Pause();
    return dialogs_.ShowInfo(message, caption);
}

int ProgressDialogs::ShowError(const std::string& message, const std::string& caption)
{
    progress_.Pause();
    return dialogs_.ShowError(message, caption);
}

int ProgressDialogs::ShowWarning(const std::string& message, const std::string& caption)
{
    progress_.Pause();
    return dialogs_.ShowWarning(message, caption);
}
