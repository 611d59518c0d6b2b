// The main window's layout, start-up and buttons.
#include "AdvDialogs.h"
#include "Application.h"
#include "DialogDriver.h"
#include "ImageList.h"
#include "ProductTableModel.h"
#include "ProgramIcon.h"
#include "Theme.h"
#include "UiFont.h"
#include "WindowFixture.h"

#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <stdexcept>

namespace {
// Gives a widget's rectangle in its top-level window's coordinates. geometry() is relative to the
// direct parent, which would make nested panels impossible to compare with one table.
QRect InWindow(const QWidget* widget)
{
    return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}

// Moves the pointer, with the pressed button held, to `offset` from the press on the bar.
void DragTo(QWidget* bar, QPoint pressGlobal, QPoint offset)
{
    // The point is mapped anew on each call because the bar moves with the window. With a press at
    // (200, 20) and the window already moved by (30, 10), the offset (60, 40) is the bar's local
    // point (230, 50).
    QTest::mouseMove(bar, bar->mapFromGlobal(pressGlobal + offset));
}
} // namespace

// One widget, found by its object name, and the rectangle it must fill.
struct PlacementCase {
    const char* name;
    QRect expected; // window coordinates, worked out from the layout table
};

// Takes its parameter through WithParamInterface because WindowFixture is already a test fixture;
// TestWithParam would bring in a second Test base.
class Placement : public WindowFixture, public ::testing::WithParamInterface<PlacementCase> {};

// The window is 758 x 587; LMDSimplePanel0's raised frame leaves the inside (1, 1, 756, 585).
// LMDSimplePanel2: bottom, 61 high, margins 2,0,2,2 -> x 1+2, width 756-4, bottom 586-2.
// LMDSimplePanel1: the rest above it, margins 2,2,2,0 -> y 1+2 down to 523.
// Inside LMDSimplePanel1 (752 x 520 at 3,3): title bar 40; LMDSimplePanel3 left 320 with top
// margin 2; Splitter1 3 wide from the bar down; LMDSimplePanel4 the rest with top margin 2.
// Headings are 40 high; the tree and grid fill the rest. Buttons: 100 x 45 from the right of
// the 752-wide bar, margins 3,8,8,8 and 3,8,2,8.
TEST_P(Placement, MatchesTheLayoutTable)
{
    // Positions are read only after the window is shown, when the layout has been carried out.
    Show();
    const PlacementCase& c = GetParam();
    EXPECT_EQ(InWindow(Child(c.name)), c.expected);
}

// The sums keep the steps visible. The button bar starts at 586 - 2 - 61 = 523, which leaves 523 -
// 3 = 520 for the upper panel; less the title bar and a margin of 2 that is 478, and less a
// heading 438 for tree and grid. LMDButton1 starts at 644 inside the bar, so LMDButton2 starts at
// 644 - 3 - 2 - 100 = 539 there, or 542 in the window.
INSTANTIATE_TEST_SUITE_P(
    Layout, Placement,
    ::testing::Values(PlacementCase{"LMDSimplePanel0", QRect(0, 0, 758, 587)},
                      PlacementCase{"LMDSimplePanel2", QRect(3, 586 - 2 - 61, 752, 61)},
                      PlacementCase{"LMDSimplePanel1", QRect(3, 3, 752, 523 - 3)},
                      PlacementCase{"LMDSimplePanel7", QRect(3, 3, 752, 40)},
                      PlacementCase{"LMDSimplePanel3", QRect(3, 3 + 40 + 2, 320, 520 - 42)},
                      PlacementCase{"pn01", QRect(3, 45, 320, 40)},
                      PlacementCase{"tv", QRect(3, 85, 320, 478 - 40)},
                      PlacementCase{"Splitter1", QRect(3 + 320, 43, 3, 520 - 40)},
                      PlacementCase{"LMDSimplePanel4", QRect(326, 45, 752 - 323, 478)},
                      PlacementCase{"pn02", QRect(326, 45, 429, 40)},
                      PlacementCase{"lb", QRect(326, 85, 429, 438)},
                      PlacementCase{"LMDButton1", QRect(3 + 752 - 8 - 100, 523 + 8, 100, 45)},
                      PlacementCase{"LMDButton2", QRect(3 + 644 - 3 - 2 - 100, 531, 100, 45)}),
    [](const auto& info) { return std::string(info.param.name); });

using MainWindow = WindowFixture;

TEST_F(MainWindow, IsAFixedBorderlessWindowInTheScreenCentre)
{
    TfmMain& w = Show();
    EXPECT_EQ(w.size(), QSize(758, 587));
    // Equal minimum and maximum sizes are what fixes the size, for the window manager as well as
    // for the user.
    EXPECT_EQ(w.minimumSize(), w.maximumSize()) << "the user cannot resize it";
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Meridel 2020"));
    EXPECT_EQ(QApplication::applicationName(), QStringLiteral("Meridel2020"));
    // The whole screen counts, not the area left over by task bars, so the window is centred on
    // geometry() rather than availableGeometry().
    const QPoint screenCentre = QGuiApplication::primaryScreen()->geometry().center();
    const QPoint windowCentre = w.geometry().center();
    // A rectangle with an even side has no middle pixel, so each direction may be off by one
    // through rounding; manhattanLength adds the two.
    EXPECT_LE((screenCentre - windowCentre).manhattanLength(), 2);
    EXPECT_EQ(w.font().family(), QString::fromLatin1(DesignFontFamily));
    // The size is given in pixels, not points, so the fixed layout does not depend on the screen's
    // resolution setting.
    EXPECT_EQ(w.font().pixelSize(), 13);
}

// A bar's caption, leading blanks included, and whether it is centred or starts at the left.
struct CaptionCase {
    const char* name;
    const char* caption;
    bool centred;
};

class Captions : public WindowFixture, public ::testing::WithParamInterface<CaptionCase> {};

// Checks the bar's properties first and then its painted picture, since a right caption and font
// do not prove that the text is drawn in the right place.
TEST_P(Captions, BarsShowTheirTextInWhite19PixelType)
{
    Show();
    const CaptionCase& c = GetParam();
    auto* bar = Child<SimplePanel>(c.name);
    EXPECT_EQ(bar->caption(), QString::fromLatin1(c.caption));
    EXPECT_EQ(bar->colour(), QColor(0, 0x40, 0x80));
    EXPECT_EQ(bar->font().pixelSize(), 19);
    EXPECT_EQ(bar->font().family(), QString::fromLatin1(DesignFontFamily));
    // The text's first white pixel: near the left edge, or about where centred text starts.
    const QImage shot = bar->grab().toImage();
    // -1 means no white pixel has been found yet. The scan runs column by column, so the first hit
    // is the leftmost one.
    int firstWhite = -1;
    for (int x = 0; x < shot.width() && firstWhite < 0; ++x)
        for (int y = 0; y < shot.height(); ++y)
            if (shot.pixelColor(x, y).lightness() > 200) {
                // The bar's blue has a lightness of 64 and white has 255, so the limit of 200 also
                // passes over the half-blended pixels at a letter's edge.
                firstWhite = x;
                // This leaves only the inner loop; the outer one stops because firstWhite is no
                // longer negative.
                break;
            }
    // Trimmed, because leading blanks paint nothing and the scan can only find the first letter.
    const int textWidth = QFontMetrics(bar->font()).horizontalAdvance(QString::fromLatin1(c.caption).trimmed());
    // Centred text starts after half of the free width. A left caption is indented by its own
    // three blanks, so their width is where its first letter is due.
    const int expectedStart = c.centred ? (bar->width() - textWidth) / 2
                                        : QFontMetrics(bar->font()).horizontalAdvance(QStringLiteral("   "));
    // The tolerance covers a glyph's own side bearing and the soft edge pixels that the limit left
    // out.
    EXPECT_NEAR(firstWhite, expectedStart, 3);
}

INSTANTIATE_TEST_SUITE_P(Layout, Captions,
                         ::testing::Values(CaptionCase{"LMDSimplePanel7", "Meridel Hospitality", true},
                                           CaptionCase{"pn01", "   5% Departments", false},
                                           CaptionCase{"pn02", "   Products", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindow, ComponentsHaveTheirNamesLooksAndReadableNames)
{
    Show();
    // The accessible name is what a screen reader announces; the object name alone does not reach
    // it. The list holds the same thirteen widgets as the layout table.
    for (const char* name : {"LMDSimplePanel0", "LMDSimplePanel1", "LMDSimplePanel7", "LMDSimplePanel3", "pn01", "tv",
                             "Splitter1", "LMDSimplePanel4", "pn02", "lb", "LMDSimplePanel2", "LMDButton1", "LMDButton2"})
        EXPECT_FALSE(Child(name)->accessibleName().isEmpty()) << name;
    // The panels that only hold others are white, so the margins between the blue bars show as
    // white lines.
    for (const char* name : {"LMDSimplePanel0", "LMDSimplePanel1", "LMDSimplePanel4"})
        EXPECT_EQ(Child<SimplePanel>(name)->colour(), QColor(Qt::white)) << name;
    EXPECT_EQ(Child<SimplePanel>("LMDSimplePanel2")->colour(), QColor(0, 0x40, 0x80));
    auto* close = Child<QPushButton>("LMDButton1");
    auto* proceed = Child<QPushButton>("LMDButton2");
    EXPECT_EQ(close->text(), QStringLiteral("Close"));
    EXPECT_EQ(proceed->text(), QStringLiteral("Proceed"));
    EXPECT_EQ(close->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(proceed->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(tv()->indentation(), 23);
    // Neither the tree nor the grid may open an editor on a double click or a key, as their texts
    // are for display.
    EXPECT_EQ(tv()->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_TRUE(lb()->horizontalHeader()->isHidden());
    EXPECT_TRUE(lb()->verticalHeader()->isHidden());
    EXPECT_FALSE(lb()->showGrid());
    EXPECT_EQ(lb()->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(lb()->editTriggers(), QAbstractItemView::NoEditTriggers);
    // The two columns take 24 + 368 = 392 of the grid's 429 pixels.
    EXPECT_EQ(lb()->columnWidth(0), 24);
    EXPECT_EQ(lb()->columnWidth(1), 368);
    // Ties the column numbers to their fields: 0 is the tick, 1 the product's name. Tests that
    // read index(row, 1) rely on it.
    EXPECT_EQ(ProductTableModel::fieldName(0), QStringLiteral("CHECKED"));
    EXPECT_EQ(ProductTableModel::fieldName(1), QStringLiteral("PRODUCT"));
}

TEST_F(MainWindow, StartsWithAnEmptyTreeAndGridWhenNothingIsLoaded)
{
    Show();
    // Showing the window runs the repair and the load once each, even when the load brings
    // nothing.
    EXPECT_EQ(fake->repairs, 1);
    EXPECT_EQ(fake->loads, 1);
    EXPECT_EQ(tv()->model()->rowCount(), 0);
    EXPECT_EQ(lb()->model()->rowCount(), 0);
    // With no nodes there is nothing to select, so the current index must stay invalid instead of
    // pointing at a row that does not exist.
    EXPECT_FALSE(tv()->currentIndex().isValid());
    // Without a selected department the heading keeps its plain caption, with no name put in
    // front.
    EXPECT_EQ(Heading(), QStringLiteral("   Products"));
}

TEST_F(MainWindow, ShowingLoadsBehindTheSplashThenSelectsTheFirstNodeCollapsed)
{
    // These are filled from inside the load and checked after Show(), when the splash itself can
    // no longer be looked at.
    bool splashShown = false;
    QString splashText;
    QSize splashSize;
    int splashFontHeight = 0;
    Show([&](FakeActions& f) {
        f.nodes = SampleNodes();
        // The fake calls this in the middle of its load, which is the one moment when the splash
        // should be on the screen.
        f.duringLoad = [&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                // The splash is a top-level window of its own, so it is searched for among all of
                // them; the test for visibility keeps one that merely exists from counting.
                if (top->objectName() == QLatin1String("fmSplash") && top->isVisible()) {
                    splashShown = true;
                    splashSize = top->size();
                    auto* label = top->findChild<QLabel*>("Label1");
                    splashText = label->text();
                    splashFontHeight = label->font().pixelSize();
                }
            }
        };
    });
    EXPECT_TRUE(splashShown);
    EXPECT_EQ(splashText, QStringLiteral("Loading Departments"));
    EXPECT_EQ(splashSize, QSize(463, 240));
    EXPECT_EQ(splashFontHeight, 32);
    // Asks for visibility rather than existence, since a hidden window may still be in the list
    // until it is deleted.
    for (QWidget* top : QApplication::topLevelWidgets())
        EXPECT_FALSE(top->objectName() == QLatin1String("fmSplash") && top->isVisible()) << "the splash is gone";

    // Selecting node 0 also fills the grid and the heading, which the lines below depend on, but
    // it must not open the node.
    EXPECT_EQ(window->selectedNode(), 0);
    EXPECT_FALSE(tv()->isExpanded(IndexOf(0)));
    EXPECT_FALSE(tv()->isExpanded(IndexOf(1)));
    EXPECT_EQ(Heading(), QStringLiteral("   Hot Drinks Products"));
    // Stops the test here if the count is wrong, as the next lines read rows 0 and 1.
    ASSERT_EQ(lb()->model()->rowCount(), 2);
    EXPECT_EQ(lb()->model()->index(0, 1).data().toString(), QStringLiteral("Double Shot"));
    EXPECT_EQ(lb()->model()->index(1, 1).data().toString(), QStringLiteral("Tea Bags"));
    EXPECT_EQ(lb()->activeRowColour(), ThemeButtonFace());
    EXPECT_EQ(lb()->currentIndex().row(), 0);
}

TEST_F(MainWindow, SkippedRowsAreNamedInOneWarning)
{
    int warnings = 0;
    QString text;
    // Set up before Show(), because a modal form runs its own event loop and the test could not
    // get to the click while it is open.
    WhenModalShows<TMessageForm>([&](TMessageForm& form) {
        ++warnings;
        text = form.MsgLabel->text();
        // The button is found by its caption, with the ampersand that marks its shortcut letter.
        ClickButton(form, "&Ok");
    });
    Show([](FakeActions& f) {
        f.nodes = SampleNodes();
        // Two rows are skipped on purpose: one warning must name both, where a warning for each
        // row would raise the count to 2.
        f.skipped = {"Department 123456 Big Id", "Product 234567 Huge"};
    });
    // Keeps the event loop running a little longer, so that a late second warning would still be
    // counted.
    QTest::qWait(50);
    EXPECT_EQ(warnings, 1);
    EXPECT_TRUE(text.contains("Department 123456 Big Id")) << text.toStdString();
    EXPECT_TRUE(text.contains("Product 234567 Huge")) << text.toStdString();
}

TEST_F(MainWindow, ALoadFailureIsReportedAndTheWindowShowsWhatWasLoaded)
{
    QString title, message;
    // The answer has to be ready before the load fails; otherwise the message box would wait for a
    // click that never comes.
    WhenModalShows<QMessageBox>([&](QMessageBox& box) {
        title = box.windowTitle();
        message = box.text();
        box.button(QMessageBox::Ok)->click();
    });
    Show([](FakeActions& f) {
        // Nodes and a failure together make a load that breaks off part of the way, not one that
        // brings nothing.
        f.nodes = SampleNodes();
        f.loadFailure = "connection refused";
    });
    EXPECT_EQ(title, QStringLiteral("Meridel2020"));
    EXPECT_EQ(message, QStringLiteral("connection refused"));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(tv()->model()->rowCount(), 3) << "the nodes added before the failure stay";
    // The splash must go on the failure path as well, or it would stay in front of a window that
    // is ready for use.
    for (QWidget* top : QApplication::topLevelWidgets())
        EXPECT_FALSE(top->objectName() == QLatin1String("fmSplash") && top->isVisible());
}

// The parameter is the mouse button; the test body branches on it because the left one takes
// another path than the rest.
class TitleBarMove : public WindowFixture, public ::testing::WithParamInterface<Qt::MouseButton> {};

TEST_P(TitleBarMove, AnyMouseButtonStartsAMove)
{
    Show();
    int systemMoves = 0;
    // Counts the requests to hand the move to the window manager, which leave no other trace on an
    // offscreen platform.
    QObject::connect(window.get(), &TfmMain::systemMoveRequested, [&] { ++systemMoves; });
    auto* bar = Child<SimplePanel>("LMDSimplePanel7");
    const QPoint start = window->pos();
    // Kept in global coordinates: the bar's local ones change meaning as soon as the window moves.
    const QPoint press = bar->mapToGlobal(QPoint(200, 20));
    QTest::mousePress(bar, GetParam(), {}, bar->mapFromGlobal(press));
    DragTo(bar, press, QPoint(30, 10));
    // Measured from the press, not from the drag before it. A window that added up the steps would
    // end at (90, 50) instead of (60, 40).
    DragTo(bar, press, QPoint(60, 40));
    if (GetParam() == Qt::LeftButton) {
        // The window manager moves the window; offscreen there is none.
        EXPECT_EQ(systemMoves, 1);
        EXPECT_EQ(window->pos(), start);
    } else {
        EXPECT_EQ(systemMoves, 0) << "only a left release ends the window manager's move";
        EXPECT_EQ(window->pos(), start + QPoint(60, 40)) << "the window follows while the button is held";
    }
    // The position to compare with from here on, whichever of the two paths led to it.
    const QPoint held = window->pos();
    QTest::mouseRelease(bar, GetParam(), {}, bar->mapFromGlobal(press + QPoint(60, 40)));
    // The pointer goes on with no button held; a move that had not ended would carry the window
    // along to (120, 90).
    QTest::mouseMove(bar, bar->mapFromGlobal(press + QPoint(120, 90)));
    EXPECT_EQ(window->pos(), held) << "the move ends on release";

    // Presses elsewhere do not move the window.
    auto* heading = Child<SimplePanel>("pn01");
    QTest::mousePress(heading, GetParam(), {}, QPoint(20, 20));
    QTest::mouseMove(heading, QPoint(80, 60));
    QTest::mouseRelease(heading, GetParam(), {}, QPoint(80, 60));
    // The counter still holds the title bar's own request, so 1 for the left button means that the
    // heading added none.
    EXPECT_EQ(systemMoves, GetParam() == Qt::LeftButton ? 1 : 0);
    EXPECT_EQ(window->pos(), held);
}

INSTANTIATE_TEST_SUITE_P(Buttons, TitleBarMove, ::testing::Values(Qt::LeftButton, Qt::RightButton, Qt::MiddleButton));

TEST_F(MainWindow, ShowsTheProgramsIconInEverySize)
{
    Show();
    const QIcon icon = window->windowIcon();
    ASSERT_FALSE(icon.isNull());
    for (const int size : ProgramIconSizes()) {
        // The file is checked apart from the icon, because QIcon can scale a larger picture down
        // and so hide one that is missing or has the wrong size.
        const QImage file(QStringLiteral(":/icons/meridel2020-%1.png").arg(size));
        EXPECT_EQ(file.size(), QSize(size, size)) << "the file for " << size << " px";
        const QImage shown = icon.pixmap(size).toImage();
        // A picture of another size would make the pixel positions below meaningless, so the test
        // ends here.
        ASSERT_EQ(shown.size(), QSize(size, size));
        EXPECT_EQ(shown.pixelColor(0, 0).alpha(), 0) << size << " px: rounded corners";
        // Multiplies before dividing, since 38 / 256 alone is 0 in whole numbers. At 256 px this
        // is row 38, at 16 px it would be row 2.
        const QColor band = shown.pixelColor(size / 2, size * 38 / 256);
        EXPECT_TRUE(band.blue() > 100 && band.red() < 40) << size << " px: the title bar's blue band on top";
    }
}

TEST_F(MainWindow, CloseEndsTheProgram)
{
    Show();
    // The click is queued so that it happens inside exec(). Closing the window earlier would quit
    // a loop that has not begun, and exec() would then wait on.
    QTimer::singleShot(0, [this] { QTest::mouseClick(Child<QPushButton>("LMDButton1"), Qt::LeftButton); });
    QTimer guard;
    guard.setSingleShot(true);
    // If closing does not end the loop, this does after five seconds, and the 99 makes the
    // comparison below fail instead of letting the test hang.
    QObject::connect(&guard, &QTimer::timeout, [] { QApplication::exit(99); });
    guard.start(5000);
    EXPECT_EQ(QApplication::exec(), 0) << "the message loop ends when the window closes";
    EXPECT_FALSE(window->isVisible());
}

TEST_F(MainWindow, ProceedClosesTheWindowOnlyWhenTheRunSaysSo)
{
    // Captured by reference, so the same run gives another answer on the second click.
    bool answer = false;
    Show([&](FakeActions& f) { f.run = [&] { return answer; }; });
    auto* proceed = Child<QPushButton>("LMDButton2");
    QTest::mouseClick(proceed, Qt::LeftButton);
    EXPECT_EQ(fake->runs, 1);
    // The id goes from the load through the window to the run; the fake records what it was handed
    // at the end of that path.
    EXPECT_EQ(fake->newVIDSeen, 42) << "the run gets the code id the load set";
    // A run that returns false leaves the window open for another try; true closes it.
    EXPECT_TRUE(window->isVisible());
    answer = true;
    QTest::mouseClick(proceed, Qt::LeftButton);
    EXPECT_EQ(fake->runs, 2);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(MainWindow, AnErrorInProceedIsReportedAndTheProgramGoesOn)
{
    // One switch for both clicks: the first run throws, the second returns normally.
    bool fail = true;
    Show([&](FakeActions& f) {
        f.run = [&]() -> bool {
            // The exception leaves the run inside a click handler. The window has to catch it
            // there, because an exception must not travel through Qt's event handling.
            if (fail)
                throw std::runtime_error("no TBL_SETUP");
            return false;
        };
    });
    QString title, message;
    WhenModalShows<QMessageBox>([&](QMessageBox& box) {
        title = box.windowTitle();
        message = box.text();
        box.button(QMessageBox::Ok)->click();
    });
    auto* proceed = Child<QPushButton>("LMDButton2");
    // Returns only after the message box has been closed, so title and message are filled on the
    // next line.
    QTest::mouseClick(proceed, Qt::LeftButton);
    EXPECT_EQ(title, QStringLiteral("Meridel2020"));
    EXPECT_EQ(message, QStringLiteral("no TBL_SETUP"));
    EXPECT_TRUE(window->isVisible());
    fail = false;
    QTest::mouseClick(proceed, Qt::LeftButton);
    // The failed run counts too: one that threw and one that returned make 2.
    EXPECT_EQ(fake->runs, 2) << "the window still answers";
}

TEST_F(MainWindow, TabMovesBetweenTreeGridAndButtons)
{
    Show([](FakeActions& f) { f.nodes = SampleNodes(); });
    window->activateWindow();
    // Keyboard focus belongs to the active window; without waiting for it, focusWidget() could be
    // null.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    tv()->setFocus();
    // Four steps from the tree, the last one back to the tree, so the ring is closed and no other
    // widget takes the focus in between.
    const std::vector<const char*> order = {"lb", "LMDButton2", "LMDButton1", "tv"};
    for (const char* next : order) {
        // The key goes to whichever widget has the focus now, as a real key press would, not to a
        // fixed one.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        EXPECT_EQ(QApplication::focusWidget()->objectName(), QString::fromLatin1(next));
    }
}

TEST_F(MainWindow, DraggingTheSplitterResizesTheLeftPanel)
{
    Show();
    auto* splitter = Child("Splitter1");
    auto* left = Child("LMDSimplePanel3");
    auto* right = Child("LMDSimplePanel4");
    // Noted before the drag, to show that the right panel gives up width and is not pushed out of
    // the window.
    const int rightEdge = InWindow(right).right();
    QTest::mousePress(splitter, Qt::LeftButton, {}, QPoint(1, 100));
    // From 1 to 51 is a drag of 50 pixels, and the left panel grows from 320 to 370.
    QTest::mouseMove(splitter, QPoint(51, 100));
    QTest::mouseRelease(splitter, Qt::LeftButton, {}, QPoint(51, 100));
    EXPECT_EQ(left->width(), 370);
    EXPECT_EQ(InWindow(splitter).left(), 3 + 370);
    EXPECT_EQ(InWindow(right).left(), 3 + 370 + 3);
    // The right panel now starts at 376 and is 429 - 50 = 379 wide, so its last pixel is still
    // 754.
    EXPECT_EQ(InWindow(right).right(), rightEdge);
    EXPECT_EQ(Child("tv")->width(), 370);
}

// Also the picture to look at: with MERIDEL_SHOT_DIR set, the window is saved there as a PNG.
TEST_F(MainWindow, FilledWindowShowsBarsTreeAndTickedGrid)
{
    Show([](FakeActions& f) { f.nodes = SampleNodes(); });
    // A row under a collapsed parent has no place on the screen, so everything is opened before a
    // tick box's rectangle is asked for.
    tv()->expandAll();
    // A click in the middle of the node's tick box; the heading checked further down shows that it
    // also makes Coffee the current department.
    window->tvClick(tv()->stateIconRect(IndexOf(1)).center());
    QApplication::processEvents();
    const QImage shot = window->grab().toImage();
    const QColor blue(0, 0x40, 0x80);
    // The sample points follow the layout table: y 10 lies in the title bar (3 to 42), y 60 in the
    // tree heading (45 to 84), y 560 in the button bar (523 to 583), and x 1 in the margin left of
    // them all.
    EXPECT_EQ(shot.pixelColor(10, 10), blue) << "title bar";
    EXPECT_EQ(shot.pixelColor(10, 60), blue) << "tree heading";
    EXPECT_EQ(shot.pixelColor(10, 560), blue) << "button bar";
    EXPECT_EQ(shot.pixelColor(1, 300), QColor(Qt::white)) << "white panel around the parts";
    EXPECT_EQ(Heading(), QStringLiteral("   Coffee Products"));
    const QByteArray dir = qgetenv("MERIDEL_SHOT_DIR");
    // An unset variable reads as empty, and then no file is written. If it is set, the folder must
    // already exist, because saving an image does not create one.
    if (!dir.isEmpty()) {
        EXPECT_TRUE(shot.save(QString::fromLocal8Bit(dir) + QStringLiteral("/filled-window.png")));
    }
}
