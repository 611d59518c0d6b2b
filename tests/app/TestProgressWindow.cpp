// The progress window: only for work that lasts, in the message dialogs' style, the step with its
// counts, Cancel while the step allows it; and through the main window as the run drives it.
#include "AdvDialogs.h"
#include "DialogDriver.h"
#include "ProgressWindow.h"
#include "SimplePanel.h"
#include "WindowFixture.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// Work on the window's thread, as loading and the run are: it reports, then blocks for a while.
void Work(IProgress& progress, std::chrono::milliseconds length, const std::string& text, bool cancellable)
{
    // A steady clock, so that a change of the system time cannot shorten or stretch the work.
    const auto until = std::chrono::steady_clock::now() + length;
    for (std::int64_t done = 1; std::chrono::steady_clock::now() < until; ++done) {
        // A total of 0 says the end is unknown. The loop holds the window's thread, so these calls
        // are the progress window's chance to appear and repaint.
        progress.Show(text, done, 0, cancellable);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// What a step reports and what the window must make of it: the label with its counts, the bar's
// position, the Cancel button and the note.
struct StepCase {
    const char* name;
    const char* text;
    std::int64_t done, total;
    bool cancellable;
    const char* label;
    int permille; // -1: a busy bar
    bool cancelShown;
    const char* note;
};

// GoogleTest finds this by the argument's type, so it has to stay in the same namespace as
// StepCase. Without it a failure would print the struct's raw bytes.
void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

// The bar counts in thousandths: 12,000 of 300,000 is 40, and 3 of 4 is 750. With a total of 0 the
// label carries no counts and the bar is busy. The note appears only for a step without Cancel.
const StepCase StepCases[] = {
    {"BackupCountsNothingAndMayBeCancelled", "Backing up", 0, 0, true, "Backing up", -1, true, ""},
    {"ProductsAreCountedWithoutCancel", "Moving products", 12000, 300000, false, "Moving products 12,000 of 300,000", 40,
     false, "This step cannot be cancelled."},
    {"LoadingCountsDepartments", "Loading products, department", 3, 4, false,
     "Loading products, department 3 of 4", 750, false, "This step cannot be cancelled."},
};

class ProgressStep : public ::testing::TestWithParam<StepCase> {};

TEST_P(ProgressStep, ShowsTheStepItsCountsAndCancelWhenAllowed)
{
    const StepCase& c = GetParam();
    // The last argument is the delay before the window appears; 0 shows it at the first report, so
    // the test need not wait.
    ProgressWindow progress(nullptr, ProgressWindow::Placement::Over, 0);
    progress.Show(c.text, c.done, c.total, c.cancellable);
    // Must hold before the parts are looked at: a child of a hidden window counts as invisible,
    // whatever its own setting.
    ASSERT_TRUE(progress.isVisible());
    EXPECT_TRUE(progress.isModal());
    EXPECT_EQ(progress.lbStep->text(), QString::fromUtf8(c.label));
    if (c.permille < 0) {
        // A QProgressBar whose minimum and maximum are both 0 shows movement instead of a share.
        EXPECT_EQ(progress.pbStep->maximum(), 0) << "busy";
    } else {
        // The scale is a fixed 1000, not the step's total, so large totals cannot overflow the
        // bar's int range.
        EXPECT_EQ(progress.pbStep->maximum(), 1000);
        EXPECT_EQ(progress.pbStep->value(), c.permille);
    }
    EXPECT_EQ(progress.btCancel->isVisible(), c.cancelShown);
    EXPECT_EQ(progress.lbNote->text(), QString::fromUtf8(c.note));
}

INSTANTIATE_TEST_SUITE_P(Steps, ProgressStep, ::testing::ValuesIn(StepCases),
                         [](const ::testing::TestParamInfo<StepCase>& info) { return std::string(info.param.name); });

TEST(ProgressWindow, AppearsOnlyOnceWorkHasGoneOnForHalfASecond)
{
    ProgressWindow progress;
    Work(progress, std::chrono::milliseconds(300), "Backing up", true);
    EXPECT_FALSE(progress.isVisible()) << "short work never flashes a window";
    // Time adds up across calls: 300 ms and another 300 ms pass the half second, though neither
    // does so alone.
    Work(progress, std::chrono::milliseconds(300), "Backing up", true);
    EXPECT_TRUE(progress.isVisible());

    progress.Pause(); // a message is shown: the half second starts anew
    EXPECT_FALSE(progress.isVisible());
    // Only these 300 ms count after the pause. A clock that had run on would stand at about 900 ms
    // and show the window.
    Work(progress, std::chrono::milliseconds(300), "Moving products", false);
    EXPECT_FALSE(progress.isVisible());
}

TEST(ProgressWindow, CancelIsTakenWhileTheStepAllowsIt)
{
    ProgressWindow progress(nullptr, ProgressWindow::Placement::Over, 0);
    progress.Show("Backing up", 0, 0, true);
    EXPECT_FALSE(progress.CancelRequested());
    // The click only records the wish; the work has to ask for it through CancelRequested().
    QTest::mouseClick(progress.btCancel, Qt::LeftButton);
    EXPECT_TRUE(progress.CancelRequested());
    // The same step reports again, as the work would before it notices the request. The press must
    // survive that, and the window now shows it was heard.
    progress.Show("Backing up", 0, 0, true);
    EXPECT_FALSE(progress.btCancel->isEnabled()) << "pressed once is enough";
    EXPECT_EQ(progress.lbNote->text(), QStringLiteral("Cancelling: nothing will be changed."));

    // A fresh window, since the first one already holds a request.
    ProgressWindow later(nullptr, ProgressWindow::Placement::Over, 0);
    later.Show("Moving products", 1, 2, false);
    // Escape closes an ordinary QDialog, so the window has to treat this key itself.
    QTest::keyClick(&later, Qt::Key_Escape);
    EXPECT_FALSE(later.btCancel->isVisible());
    EXPECT_FALSE(later.CancelRequested()) << "no Cancel once the trigger is off";
    EXPECT_TRUE(later.isVisible()) << "Escape does not close it";
}

TEST(ProgressWindow, EveryPartHasANameAndAnAccessibleName)
{
    ProgressWindow progress(nullptr, ProgressWindow::Placement::Over, 0);
    progress.Show("Backing up", 0, 0, true);
    EXPECT_FALSE(progress.objectName().isEmpty());
    EXPECT_FALSE(progress.accessibleName().isEmpty());
    // The search goes through all levels and includes hidden parts, so a new widget without names
    // fails here whether it shows or not.
    for (QWidget* part : progress.findChildren<QWidget*>()) {
        EXPECT_FALSE(part->objectName().isEmpty()) << part->metaObject()->className();
        EXPECT_FALSE(part->accessibleName().isEmpty()) << part->objectName().toStdString();
    }
}

class ProgressInTheWindow : public WindowFixture {};

// The run's work through the main window: the progress window shows over it, modal, and steps
// aside for a message.
TEST_F(ProgressInTheWindow, ShowsOverTheMainWindowAndStepsAsideForMessages)
{
    bool shownDuringWork = false;
    bool modal = false;
    bool overTheWindow = false;
    bool hiddenForTheMessage = false;
    // The checks sit inside the run because the progress window is gone by the time the click
    // returns.
    Show([&](FakeActions& f) {
        f.nodes = SampleNodes();
        f.run = [&] {
            // 700 ms, because the main window's progress window keeps its usual delay of half a
            // second.
            Work(*f.progress, std::chrono::milliseconds(700), "Moving products", false);
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* progress = qobject_cast<ProgressWindow*>(top); progress && progress->isVisible()) {
                    shownDuringWork = true;
                    modal = QApplication::activeModalWidget() == progress;
                    // Compares only the centre, so a progress window of another size still counts
                    // as lying over the main window.
                    overTheWindow = window->frameGeometry().contains(progress->frameGeometry().center());
                }
            // Set up before ShowInfo(), which does not return until its form is closed.
            WhenModalShows<TMessageForm>([&](TMessageForm& form) {
                // Starts as true and is taken back if a progress window is still visible. If the
                // form never appears, the flag stays false and the test fails.
                hiddenForTheMessage = true;
                for (QWidget* top : QApplication::topLevelWidgets())
                    if (qobject_cast<ProgressWindow*>(top) && top->isVisible())
                        hiddenForTheMessage = false;
                ClickButton(form, QStringLiteral("&Ok"));
            });
            f.dialogs->ShowInfo("Done.", "");
            // False keeps the main window open, so what the run left behind can be checked.
            return false;
        };
    });
    QTest::mouseClick(Child<QPushButton>("LMDButton2"), Qt::LeftButton);
    EXPECT_TRUE(shownDuringWork);
    EXPECT_TRUE(modal);
    EXPECT_TRUE(overTheWindow);
    EXPECT_TRUE(hiddenForTheMessage);
    for (QWidget* top : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<ProgressWindow*>(top) && top->isVisible()) << "gone with the run";
}

} // namespace
