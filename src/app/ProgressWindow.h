#pragma once
// The small modal window that shows what a long piece of work is doing: loading, the backup and
// the changeover run. It has the look of the program's message dialogs (borderless, dark grey,
// white text), appears only once the work has gone on for half a second, and is repainted as the
// work reports. Cancel shows while the step may still end the run with nothing changed.
#include "Dialogs.h"
#include "Progress.h"

#include <QDialog>
#include <QElapsedTimer>

class QLabel;
class QProgressBar;
class QPushButton;
class SimplePanel;

class ProgressWindow : public QDialog, public IProgress {
    Q_OBJECT
public:
    enum class Placement { Over, Below };
    static constexpr int ShowAfterMs = 500;

    // Placed over `anchor` (the main window) or just below it (the splash); at the screen's centre
    // when there is none.
    explicit ProgressWindow(QWidget* anchor = nullptr, Placement placement = Placement::Over,
                            int showAfterMs = ShowAfterMs);

    void Show(const std::string& text, std::int64_t done, std::int64_t total, bool cancellable) override;
    bool CancelRequested() const override { return cancelRequested_; }
    // Steps aside until the work reports again (a message is about to be shown); the half second
    // then starts anew.
    void Pause();

    SimplePanel* pnBack;
    SimplePanel* pnMain;
    QLabel* lbStep;
    QProgressBar* pbStep;
    SimplePanel* pnButtons;
    QLabel* lbNote;
    QPushButton* btCancel;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void apply();
    void place();
    void cancelClicked();

    QWidget* anchor_;
    Placement placement_;
    int showAfterMs_;
    QElapsedTimer working_; // since the work first reported (after construction or Pause)
    QElapsedTimer painted_;
    std::string text_;
    std::int64_t done_ = 0;
    std::int64_t total_ = 0;
    bool cancellable_ = false;
    bool cancelRequested_ = false;
};

// The dialogs of work that shows progress: the progress window steps aside for each message.
class ProgressDialogs : public IDialogs {
public:
    ProgressDialogs(IDialogs& dialogs, ProgressWindow& progress) : dialogs_(dialogs), progress_(progress) {}
    int AskYesNo(const std::string& message, const std::string& caption) override;
    int ShowInfo(const std::string& message, const std::string& caption) override;
    int ShowError(const std::string& message, const std::string& caption) override;
    int ShowWarning(const std::string& message, const std::string& caption) override;

private:
    IDialogs& dialogs_;
    ProgressWindow& progress_;
};
