/*
 * Shows modal message boxes whose size follows their text and captions, and returns which button
 * was pressed. The Ask and Show helpers choose icon and captions and call ShowMessageForm, which
 * measures the text, places label, icon and buttons on a TMessageForm, and runs it. Each button
 * ends the dialog with 100 plus its caption's index, and the helpers turn that into the codes
 * their callers get. The form itself refuses to close by other means and keeps its buttons against
 * the right edge.
 */
#include "AdvDialogs.h"

#include "Application.h"
#include "DockLayout.h"
#include "SimplePanel.h"
#include "UiFont.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QWindow>
#include <memory>

namespace {
const QColor formColour(66, 69, 66);
constexpr int buttonStripHeight = 64;
constexpr int buttonTop = 10;
constexpr int buttonRightGap = 16;
constexpr int buttonGap = 7;

// Kinds without a case of their own get the information icon. ShowMessageForm tests for mtNone
// before it asks.
QStyle::StandardPixmap iconOf(int iconType)
{
    switch (iconType) {
    case mtError:
        return QStyle::SP_MessageBoxCritical;
    case mtQuestion:
        return QStyle::SP_MessageBoxQuestion;
    case mtWarning:
        return QStyle::SP_MessageBoxWarning;
    default:
        return QStyle::SP_MessageBoxInformation;
    }
}

// The hourglass while the dialog is built; the default cursor again before it is shown.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { release(); }
    // Qt stacks override cursors, so one set must be matched by exactly one restore. The flag lets
    // the destructor follow an explicit release without popping a cursor that someone else set.
    void release()
    {
        if (active_)
            QApplication::restoreOverrideCursor();
        active_ = false;
    }

private:
    bool active_ = true;
};

QString displayText(const QString& message)
{
    QString text = message;
    // The pairs go first; replacing a lone '\r' first would turn each "\r\n" into two line breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}
} // namespace

TMessageForm::TMessageForm(QWidget* parent) : QDialog(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("MessageForm"));
    setFont(DesignFont(13));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, formColour);
    setPalette(pal);
    setAutoFillBackground(true);

    auto* layout = new DockLayout(this);
    pnBack = new SimplePanel(QStringLiteral("pnBack"), Qt::white, this);
    layout->addDocked(pnBack, Dock::Fill, 0, QMargins(1, 1, 1, 1));
    pnButtons = new SimplePanel(QStringLiteral("pnButtons"), formColour, pnBack);
    pnBack->dock()->addDocked(pnButtons, Dock::Bottom, buttonStripHeight, QMargins(1, 1, 1, 1));
    pnMain = new SimplePanel(QStringLiteral("pnMain"), formColour, pnBack);
    pnBack->dock()->addDocked(pnMain, Dock::Fill, 0, QMargins(1, 1, 1, 0));

    image = new QLabel(pnMain);
    image->setObjectName(QStringLiteral("image"));
    // A starting place only, like the label's below: ShowMessageForm sets the final geometry once
    // the text is measured.
    image->setGeometry(12, 12, 32, 32);
    image->setAccessibleName(QStringLiteral("Icon"));

    MsgLabel = new QLabel(pnMain);
    MsgLabel->setObjectName(QStringLiteral("MsgLabel"));
    MsgLabel->setTextFormat(Qt::PlainText); // an "&" is shown as typed
    MsgLabel->setFont(DesignFont(13));
    MsgLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    MsgLabel->move(60, 12);
    QPalette labelPalette = MsgLabel->palette();
    labelPalette.setColor(QPalette::WindowText, Qt::white);
    MsgLabel->setPalette(labelPalette);

    // A press on the label is not taken by it and reaches pnMain.
    for (SimplePanel* panel : {pnMain, pnButtons})
        connect(panel, &SimplePanel::mousePressed, this, &TMessageForm::pnMouseDown);
}

// `slot` counts from the right, 0 being the rightmost, and `result` is what exec() returns for
// this button. done() ends the dialog without asking closeEvent, so the buttons work although that
// refuses.
QPushButton* TMessageForm::addButton(const QString& caption, int width, int height, int slot, int result)
{
    auto* button = new QPushButton(caption, pnButtons);
    button->setObjectName(QStringLiteral("Button%1").arg(result));
    button->resize(width, height);
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoDefault(true);
    connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
    placed_.push_back({button, slot});
    buttons_.insert(buttons_.begin(), button); // added from the right, so each is left of the last
    placeButtons();
    return button;
}

void TMessageForm::placeButtons()
{
    // Anchored to the strip's right edge: the rightmost 16 px in, each further one 7 px left.
    const int stripWidth = pnButtons->width();
    for (const Placed& p : placed_) {
        const int w = p.button->width();
        // The step to the next slot uses the button's own width, so a row is even only if all its
        // buttons are equally wide. In a strip of 300 with buttons of 100, slot 0 lands at 184 and
        // slot 1 at 77, which ends at 177 and leaves the gap of 7.
        p.button->move(stripWidth - buttonRightGap - w - (w + buttonGap) * p.slot, buttonTop);
    }
}

void TMessageForm::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // Outer layout first, then the panels inside pnBack, so that the strip has its new width when
    // placeButtons reads it.
    if (QLayout* l = layout())
        l->setGeometry(rect());
    pnBack->dock()->setGeometry(pnBack->rect());
    placeButtons();
}

void TMessageForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The front of the list is the leftmost button, so the first caption has the focus when the
    // dialog opens.
    if (!buttons_.empty())
        buttons_.front()->setFocus(Qt::OtherFocusReason);
}

bool IsKeyThatClosesWithoutAButton(const QKeyEvent* event)
{
    return event->key() == Qt::Key_Escape || (event->key() == Qt::Key_F4 && event->modifiers() == Qt::AltModifier);
}

void TMessageForm::keyPressEvent(QKeyEvent* event)
{
    // Only a button closes the dialog: Escape does nothing and Alt+F4 is swallowed.
    if (IsKeyThatClosesWithoutAButton(event)) {
        // QDialog would turn Escape into reject(), and exec() would return 0, which belongs to no
        // button.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TMessageForm::closeEvent(QCloseEvent* event)
{
    // A close that does not come from a button (the window manager's, Alt+F4) is refused.
    event->ignore();
}

// The window has no frame to drag, so a left press on either panel starts the move instead.
void TMessageForm::pnMouseDown(Qt::MouseButton button)
{
    if (button != Qt::LeftButton)
        return;
    emit systemMoveRequested();
    if (QWindow* window = windowHandle())
        window->startSystemMove();
}

// Blocks until a button is pressed and returns 100 plus the index of its caption, captions running
// from left to right: the second of two gives 101.
int ShowMessageForm(QString message, const QStringList& captions, int iconType, const QString& caption, int buttonHeight)
{
    QApplication::processEvents();
    // The block below destroys the form before the last processEvents(), which then runs with the
    // dialog already gone.
    int result = 0;
    {
        WaitCursor hourglass;
        QApplication::beep(); // the system sound of the dialog's kind, where the platform has one

        // Drops one closing line break, which would otherwise add an empty line to the measured
        // height. It has to happen before displayText, which removes the '\r' tested here.
        if (message.size() >= 2 && message.at(message.size() - 2) == QLatin1Char('\r'))
            message.chop(2);

        auto form = std::make_unique<TMessageForm>();
        form->setWindowTitle(caption);
        form->resize(220, 140);

        QLabel* label = form->MsgLabel;
        const QString text = displayText(message);
        label->setText(text);
        const QFontMetrics fm(label->font());
        // Auto size: as wide as the longest line, lines breaking only at explicit breaks.
        int labelWidth = 0;
        for (const QString& line : text.split(QLatin1Char('\n')))
            labelWidth = std::max(labelWidth, fm.horizontalAdvance(line));
        // The tall rectangle leaves room for any number of lines, and the minimum width of 1
        // covers an empty message.
        int labelHeight = fm.boundingRect(QRect(0, 0, std::max(labelWidth, 1), 1 << 20), Qt::AlignLeft, text).height();

        int iconWidth = 0;
        int iconHeight = 0;
        if (iconType != mtNone) {
            form->image->setPixmap(form->style()->standardIcon(iconOf(iconType), nullptr, form.get()).pixmap(32, 32));
            iconWidth = iconHeight = 32;
            form->image->setGeometry(16, form->image->y(), iconWidth, iconHeight);
        } else {
            form->image->hide();
        }

        const QScreen* screen = QGuiApplication::primaryScreen();
        const int halfScreen = (screen ? screen->geometry().width() : 0) / 2;
        // On a screen 1920 wide, a line of up to 1060 stays whole; a longer one wraps at 1028 and
        // the height is measured again.
        if (labelWidth > halfScreen + 100) {
            labelWidth = halfScreen + 68;
            label->setWordWrap(true);
            labelHeight = fm.boundingRect(QRect(0, 0, labelWidth, 1 << 20), Qt::AlignLeft | Qt::TextWordWrap, text).height();
        }

        int labelTop = 0;
        int iconTop = 0;
        // Text lower than 33 is centred on y = 34, as is the icon: a height of 20 gives a label
        // top of 24 and an icon top of 18. Taller text starts at 18 with the icon level with it,
        // and so does the icon beside short text of two lines or more.
        if (labelHeight >= 33) {
            labelTop = 18;
            iconTop = labelTop;
        } else {
            labelTop = 34 - labelHeight / 2;
            iconTop = 2 * fm.height() > labelHeight ? 34 - iconHeight / 2 : labelTop;
        }
        const int labelLeft = iconType != mtNone ? iconWidth + 31 : 16;
        label->setGeometry(labelLeft, labelTop, labelWidth, labelHeight);
        form->image->move(form->image->x(), iconTop);

        const QFontMetrics formMetrics(form->font());
        // One width for all, at least 100 and otherwise the widest caption plus 8; placeButtons
        // relies on it.
        int buttonWidth = 100;
        for (const QString& c : captions)
            buttonWidth = std::max(buttonWidth, formMetrics.horizontalAdvance(c) + 8);

        // Goes from the last caption to the first, since slots count from the right. For Yes and
        // No, No takes slot 0 with result 101, then Yes takes slot 1 with 100.
        for (int i = 0; i < captions.size(); ++i) {
            const int index = static_cast<int>(captions.size()) - 1 - i;
            form->addButton(captions.at(index), buttonWidth, buttonHeight, i, 100 + index);
        }
        QPalette pal = form->palette();
        pal.setColor(QPalette::Window, QApplication::palette().color(QPalette::Button));
        form->setPalette(pal);
        const auto& buttons = form->buttons();
        for (std::size_t i = 1; i < buttons.size(); ++i)
            QWidget::setTabOrder(buttons[i - 1], buttons[i]);

        // Either way 24 px stay free right of the label: it starts at 63 with an icon and at 16
        // without.
        const int textAreaWidth = iconType != mtNone ? iconWidth + labelWidth + 55 : labelWidth + 40;
        const int buttonRowWidth = static_cast<int>(captions.size()) * (buttonWidth + buttonGap) + 31;
        // Two buttons of 100 need 2 * 107 + 31 = 245, so they widen the form past 220 even when
        // the message is short.
        const int clientWidth = std::max({220, textAreaWidth, buttonRowWidth});
        const int clientHeight = std::max(140, labelHeight + buttonHeight + 67);
        form->resize(clientWidth, clientHeight);
        if (screen)
            form->move(screen->geometry().center() - QPoint(clientWidth / 2, clientHeight / 2));
        if (!buttons.empty())
            buttons.front()->setFocus(Qt::OtherFocusReason);

        hourglass.release();
        result = form->exec();
    }
    QApplication::processEvents();
    return result;
}

namespace {
QString captionOrTitle(const QString& caption)
{
    return caption.isEmpty() ? ApplicationTitle() : caption;
}

// A result that is not in the table comes back unchanged.
int mapped(int result, std::initializer_list<std::pair<int, int>> table)
{
    for (const auto& [from, to] : table)
        if (result == from)
            return to;
    return result;
}
} // namespace

int AskYesNo(const QString& message, const QString& caption)
{
    const int result =
        ShowMessageForm(message, {QStringLiteral("&Yes"), QStringLiteral("&No")}, mtQuestion, captionOrTitle(caption), 40);
    return mapped(result, {{100, 6}, {101, 7}});
}

// Returns 1 whatever the form gave, whereas ShowError and ShowWarning translate only the button's
// 100.
int ShowInfo(const QString& message, const QString& caption)
{
    ShowMessageForm(message, {QStringLiteral("&Ok")}, mtInformation, captionOrTitle(caption), 40);
    return 1;
}

int ShowError(const QString& message, const QString& caption)
{
    return mapped(ShowMessageForm(message, {QStringLiteral("&Ok")}, mtError, captionOrTitle(caption), 40), {{100, 1}});
}

int ShowWarning(const QString& message, const QString& caption)
{
    return mapped(ShowMessageForm(message, {QStringLiteral("&Ok")}, mtWarning, captionOrTitle(caption), 40), {{100, 1}});
}
