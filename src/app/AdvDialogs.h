#pragma once
// The program's own message dialogs: a borderless, always-on-top, dark grey modal box with a
// standard icon, the message and a row of buttons laid out from the right.
#include <QDialog>
#include <QStringList>
#include <vector>

class QKeyEvent;

// Escape and Alt+F4: keys that would close one of the program's dialogs without a button. Only a
// button acts in them.
bool IsKeyThatClosesWithoutAButton(const QKeyEvent* event);

class QLabel;
class QPushButton;
class SimplePanel;

// Icon types: the standard message-box icon codes.
inline constexpr int mtNone = 0;
inline constexpr int mtError = 16;
inline constexpr int mtQuestion = 32;
inline constexpr int mtWarning = 48;
inline constexpr int mtInformation = 64;

class TMessageForm : public QDialog {
    Q_OBJECT
public:
    explicit TMessageForm(QWidget* parent = nullptr);

    SimplePanel* pnBack;
    SimplePanel* pnMain;
    QLabel* image;
    QLabel* MsgLabel;
    SimplePanel* pnButtons;

    // Adds a button to pnButtons; `slot` counts from the right (0 = rightmost), `result` is
    // what the dialog returns when it is pressed.
    QPushButton* addButton(const QString& caption, int width, int height, int slot, int result);
    // Left to right.
    const std::vector<QPushButton*>& buttons() const { return buttons_; }

signals:
    // Emitted when a left press on the message area or the button strip starts a window move.
    void systemMoveRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void pnMouseDown(Qt::MouseButton button);
    void placeButtons();

    struct Placed {
        QPushButton* button;
        int slot;
    };
    std::vector<Placed> placed_;
    std::vector<QPushButton*> buttons_;
};

// Builds, sizes and shows the dialog; returns 100 + the index of the pressed button's caption.
int ShowMessageForm(QString message, const QStringList& captions, int iconType, const QString& caption,
                    int buttonHeight);

int AskYesNo(const QString& message, const QString& caption = {});
int ShowInfo(const QString& message, const QString& caption = {});
int ShowError(const QString& message, const QString& caption = {});
int ShowWarning(const QString& message, const QString& caption = {});
