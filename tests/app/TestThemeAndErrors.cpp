// The theme, the font stand-in, and the top-level error report.
#include "Application.h"
#include "DialogDriver.h"
#include "Theme.h"
#include "UiFont.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QMouseEvent>
#include <QPalette>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>
#include <gtest/gtest.h>
#include <stdexcept>

// Checks that a theme is applied whole or not at all, that the font keeps its line height, and
// that an exception escaping a handler ends in a message box while the program runs on. Style
// sheet and palette belong to the whole application and outlive a test, so the broken themes are
// judged by a snapshot taken just before. Where a box is expected, WhenModalShows is set up ahead
// of the action, because a modal box blocks its caller until the callback clicks OK.
TEST(Theme, CarbonIsAppliedFromTheProgramsResource)
{
    QString error;
    ASSERT_TRUE(ApplyTheme(QString::fromLatin1(CarbonResource), error)) << error.toStdString();
    EXPECT_TRUE(qApp->styleSheet().contains("QPushButton"));
    EXPECT_TRUE(qApp->styleSheet().contains("QScrollBar"));
    EXPECT_EQ(ThemeButtonFace(), QColor(0x4a, 0x4d, 0x4a)) << "the palette description's button face";
    EXPECT_EQ(QApplication::palette().color(QPalette::Base), QColor(Qt::white)) << "lists stay white";
}

// A null text leaves the file out, while an empty one creates an empty file. That lets a case with
// an empty qss put the fault in the palette alone.
struct BrokenTheme {
    const char* name;
    const char* qss;     // nullptr: file missing
    const char* palette; // nullptr: file missing
};

class BrokenThemes : public ::testing::TestWithParam<BrokenTheme> {};

// NoPalette matters most here: its style sheet is readable, but must not take effect when the
// palette cannot be loaded.
TEST_P(BrokenThemes, ReportAndLeaveTheLookAlone)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A failed ASSERT_TRUE leaves only this lambda, not the test. The file is flushed and closed
    // when f goes out of scope, before the theme is read.
    auto write = [&](const char* file, const char* text) {
        if (!text)
            return;
        QFile f(dir.filePath(QString::fromLatin1(file)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    write("Carbon.qss", GetParam().qss);
    write("Carbon.palette", GetParam().palette);

    const QString sheetBefore = qApp->styleSheet();
    const QColor faceBefore = ThemeButtonFace();
    // Both stay empty if no box appears, so the title check also fails when nothing was reported.
    QString title, message;
    WhenModalShows<QMessageBox>([&](QMessageBox& box) {
        title = box.windowTitle();
        message = box.text();
        box.button(QMessageBox::Ok)->click();
    });
    EXPECT_FALSE(ApplyThemeOrReport(dir.path()));
    EXPECT_EQ(title, QStringLiteral("Meridel2020"));
    EXPECT_TRUE(message.contains("Carbon")) << message.toStdString();
    EXPECT_EQ(qApp->styleSheet(), sheetBefore);
    EXPECT_EQ(ThemeButtonFace(), faceBefore);
}

// The last three have both files and fail on palette content: a misspelt role, a colour that is
// not hexadecimal, and a palette that sets nothing.
INSTANTIATE_TEST_SUITE_P(All, BrokenThemes,
                         ::testing::Values(BrokenTheme{"NothingThere", nullptr, nullptr},
                                           BrokenTheme{"NoPalette", "QPushButton { color: red; }", nullptr},
                                           BrokenTheme{"UnknownRole", "", "Buton=#ff0000\n"},
                                           BrokenTheme{"BadColour", "", "Button=#zzzzzz\n"},
                                           BrokenTheme{"EmptyPalette", "", "# only a comment\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Font, DesignFontOrAStandInWithTheSameLineHeight)
{
    const QFontInfo info(DesignFont(13));
    const bool designInstalled = QFontDatabase::families().contains(QString::fromLatin1(DesignFontFamily));
    if (!designInstalled) {
        ASSERT_TRUE(QFontDatabase::families().contains("Oxygen-Sans")) << "scripts/install-deps installs fonts-oxygen";
        EXPECT_EQ(info.family(), QStringLiteral("Oxygen-Sans"));
    }
    // Holds for either font, so a layout measured with one fits the other in height.
    EXPECT_EQ(QFontMetrics(DesignFont(13)).height(), 17);
    // pixelSize() is -1 for a font sized in points, so this also shows that the application font
    // is set in pixels.
    EXPECT_EQ(QApplication::font().pixelSize(), 13);
}

namespace {
// A widget whose own handler fails, with nothing of ours around it.
class Failing : public QWidget {
public:
    int presses = 0;
    bool fail = true;

protected:
    void mousePressEvent(QMouseEvent*) override
    {
        // Counted before the throw, so a failed press counts as well.
        ++presses;
        if (fail)
            throw std::runtime_error("handler failed: 42");
    }
};
} // namespace

TEST(TopLevelErrorReport, AnExceptionFromAnEventHandlerIsShownAndTheProgramGoesOn)
{
    Failing widget;
    widget.resize(50, 50);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    QString title, message;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    WhenModalShows<QMessageBox>([&](QMessageBox& box) {
        title = box.windowTitle();
        message = box.text();
        icon = box.icon();
        box.button(QMessageBox::Ok)->click();
    });
    QTest::mouseClick(&widget, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(title, QStringLiteral("Meridel2020"));
    EXPECT_EQ(message, QStringLiteral("handler failed: 42"));
    EXPECT_EQ(icon, QMessageBox::Critical);
    // The second press must return normally, or another box would open. A count of 2 then shows
    // that events still reach the widget after the error.
    widget.fail = false;
    QTest::mouseClick(&widget, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(widget.presses, 2);
}

TEST(TopLevelErrorReport, AnExceptionFromAQueuedCallIsCaughtToo)
{
    QString message;
    WhenModalShows<QMessageBox>([&](QMessageBox& box) {
        message = box.text();
        box.button(QMessageBox::Ok)->click();
    });
    bool after = false;
    QTimer::singleShot(0, qApp, [] { throw std::logic_error("late failure"); });
    // Falls due after the throwing call, so it shows that the event loop goes on delivering
    // timers. The wait has to outlast it, as the lambda writes to a local variable.
    QTimer::singleShot(20, qApp, [&] { after = true; });
    QTest::qWait(200);
    EXPECT_EQ(message, QStringLiteral("late failure"));
    EXPECT_TRUE(after);
}
