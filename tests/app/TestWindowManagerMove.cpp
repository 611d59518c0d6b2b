// Moving the main window by its title bar on a real X server with a window manager: the pointer
// and buttons come from xdotool, the window's place is read back from the X server.
#include "FakeActions.h"
#include "SimplePanel.h"
#include "TfmMain.h"
#include "WindowManagerDesktop.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

// Readable places in failure messages.
static void PrintTo(const QPoint& p, std::ostream* os)
{
    *os << "(" << p.x() << ", " << p.y() << ")";
}

namespace {

// Runs a tool and keeps the program's events flowing meanwhile, then lets the window settle.
QString Run(const QString& tool, const QStringList& arguments)
{
    QProcess process;
    process.start(tool, arguments);
    QElapsedTimer clock;
    clock.start();
    while (process.state() != QProcess::NotRunning && clock.elapsed() < 10000)
        QTest::qWait(10);
    process.waitForFinished(1000);
    QTest::qWait(150);
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString Xdo(const QStringList& arguments)
{
    return Run(QStringLiteral("xdotool"), arguments);
}

void PointerTo(QPoint p)
{
    Xdo({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())});
}

// Where the X server has the window, in screen coordinates.
QPoint XPosition(WId window)
{
    const QString info = Run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)});
    QPoint at(-1, -1);
    for (QString line : info.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.startsWith(QLatin1String("Absolute upper-left X:")))
            at.setX(line.section(QLatin1Char(':'), 1).trimmed().toInt());
        else if (line.startsWith(QLatin1String("Absolute upper-left Y:")))
            at.setY(line.section(QLatin1Char(':'), 1).trimmed().toInt());
    }
    return at;
}

// Drags the pointer from `from` by `offset` in a few steps, as a hand would.
void DragBy(QPoint from, QPoint offset)
{
    constexpr int steps = 4;
    for (int i = 1; i <= steps; ++i)
        PointerTo(from + offset * i / steps);
}

struct ButtonCase {
    const char* name;
    int xButton; // X11's numbering: 1 left, 2 middle, 3 right
};

void PrintTo(const ButtonCase& c, std::ostream* os)
{
    *os << c.name << " button";
}

class WindowManagerMove : public ::testing::TestWithParam<ButtonCase> {};

TEST_P(WindowManagerMove, TheWindowFollowsThePointerOnlyWhileTheButtonIsHeld)
{
    if (!WhyNoDesktop().empty())
        GTEST_SKIP() << "no virtual desktop: " << WhyNoDesktop();
    TfmMain window(std::make_unique<FakeActions>());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The window manager has placed it. The X server is asked, not the program: its cached place
    // can lag behind the window manager's (which is why X11 moves by hand for every button).
    QPoint start = XPosition(window.winId());
    for (QPoint again = XPosition(window.winId()); again != start; again = XPosition(window.winId()))
        start = again;
    ASSERT_NE(start, QPoint(-1, -1));
    auto* bar = window.findChild<SimplePanel*>(QStringLiteral("LMDSimplePanel7"));
    ASSERT_NE(bar, nullptr);
    const QPoint press = start + bar->mapTo(&window, QPoint(200, 20));
    const QString button = QString::number(GetParam().xButton);

    PointerTo(press);
    Xdo({QStringLiteral("mousedown"), button});
    DragBy(press, QPoint(60, 40));
    EXPECT_EQ(XPosition(window.winId()), start + QPoint(60, 40)) << "the window follows while the button is held";

    Xdo({QStringLiteral("mouseup"), button});
    DragBy(press + QPoint(60, 40), QPoint(80, 50));
    EXPECT_EQ(XPosition(window.winId()), start + QPoint(60, 40)) << "the move ends when the button is released";

    // Nothing is left holding the pointer: a left click elsewhere does not move the window either.
    Xdo({QStringLiteral("click"), QStringLiteral("1")});
    DragBy(press + QPoint(140, 90), QPoint(-100, -60));
    EXPECT_EQ(XPosition(window.winId()), start + QPoint(60, 40));
}

INSTANTIATE_TEST_SUITE_P(Buttons, WindowManagerMove,
                         ::testing::Values(ButtonCase{"Left", 1}, ButtonCase{"Right", 3}, ButtonCase{"Middle", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
