// Ticking through the real widgets: clicks on the tree's state icons, captions and arrows, clicks
// in the grid's columns, and Space.
#include "ImageList.h"
#include "ProductTableModel.h"
#include "WindowFixture.h"

#include <QElapsedTimer>
#include <QPainter>
#include <iostream>

namespace {
// Drives the department tree and product grid with simulated mouse and key events, then checks
// node states, product values and painted pictures. The constants are positions in SampleNodes(),
// and Ticking shows a window over those nodes before each of its tests. Its helpers turn a node,
// or a grid row and column, into a point to click. The selected node decides which products the
// grid lists, so grid tests click a caption first. State 1 is unticked and 2 ticked. The closing
// performance test builds its own window over a far larger tree.
constexpr int hotDrinks = 0, coffee = 1, espresso = 2, food = 3, empty = 4;
} // namespace

class Ticking : public WindowFixture {
protected:
    void SetUp() override
    {
        Show([](FakeActions& f) { f.nodes = SampleNodes(); });
        // A child under a collapsed parent has an empty visualRect(), so the tree is opened before
        // any test asks for a position.
        tv()->expandAll();
    }
    QPoint IconOf(int node) const { return tv()->stateIconRect(IndexOf(node)).center(); }
    // Lands in the text, clear of the state icon: ImageList::Size plus 13 pixels from the item's
    // left edge.
    QPoint CaptionOf(int node) const
    {
        const QRect item = tv()->visualRect(IndexOf(node));
        return QPoint(item.left() + 2 + ImageList::Size + 3 + 8, item.center().y());
    }
    // Item rectangles are in viewport coordinates, so the event goes to viewport() and not to the
    // view itself.
    void ClickTree(QPoint at) { QTest::mouseClick(tv()->viewport(), Qt::LeftButton, {}, at); }
    int State(int node) const { return window->tree().Node(node).StateIndex; }
    QPoint Cell(int row, int column) const
    {
        return lb()->visualRect(lb()->model()->index(row, column)).center();
    }
    void ClickGrid(int row, int column) { QTest::mouseClick(lb()->viewport(), Qt::LeftButton, {}, Cell(row, column)); }
    // The picture a person sees in a row's tick column.
    QImage TickPicture(int row) const
    {
        const QRect cell = lb()->visualRect(lb()->model()->index(row, 0));
        // Centres a 16 by 16 box in the cell; a cell 24 wide leaves 4 pixels each side. The size
        // and the ARGB32 format must match Picture(), because images that differ in either never
        // compare equal.
        const QRect box(cell.left() + (cell.width() - 16) / 2, cell.top() + (cell.height() - 16) / 2, 16, 16);
        return lb()->viewport()->grab(box).toImage().convertToFormat(QImage::Format_ARGB32);
    }
    QImage Picture(int index, QColor background) const
    {
        QImage image(16, 16, QImage::Format_ARGB32);
        // A new QImage holds uninitialised pixels, so the background is filled before the icon is
        // drawn over it. The temporary painter ends with its statement, before the image is
        // returned.
        image.fill(background);
        QPainter(&image).drawPixmap(0, 0, window->il().image(index));
        return image;
    }
};

// Node ticks spread down to Coffee and Espresso, but product ticks follow the clicked node's own
// list. Double Shot is on it, so Coffee's entry for that product changes too; Tea Cups is only in
// Coffee's list and stays "N".
TEST_F(Ticking, ClickOnAStateIconTicksTheNodeEverythingBelowAndItsProducts)
{
    ClickTree(IconOf(hotDrinks));
    EXPECT_EQ(State(hotDrinks), 2);
    EXPECT_EQ(State(coffee), 2);
    EXPECT_EQ(State(espresso), 2);
    EXPECT_EQ(State(food), 1);
    EXPECT_EQ(Value(hotDrinks, "7_Double Shot"), "Y");
    EXPECT_EQ(Value(hotDrinks, "8_Tea Bags"), "Y");
    EXPECT_EQ(Value(coffee, "7_Double Shot"), "Y") << "ticked in every section that lists it";
    EXPECT_EQ(Value(espresso, "7_Double Shot"), "Y");
    EXPECT_EQ(Value(coffee, "9_Tea Cups"), "N") << "not listed under the ticked node";
    EXPECT_EQ(window->selectedNode(), hotDrinks);
    ASSERT_EQ(lb()->model()->rowCount(), 2);
    const QColor active = lb()->activeRowColour();
    EXPECT_EQ(TickPicture(0), Picture(2, active)) << "the current row shows a ticked box";
    EXPECT_EQ(TickPicture(1), Picture(2, Qt::white));
}

TEST_F(Ticking, StateIconShowsTheTickAfterTheClick)
{
    const QRect icon = tv()->stateIconRect(IndexOf(food));
    auto grabIcon = [&] { return tv()->viewport()->grab(icon).toImage().convertToFormat(QImage::Format_ARGB32); };
    EXPECT_EQ(grabIcon(), Picture(1, Qt::white));
    ClickTree(icon.center());
    QApplication::processEvents();
    // Food is now the selected node, yet the background behind its icon is still expected to be
    // white.
    EXPECT_EQ(grabIcon(), Picture(2, Qt::white));
}

TEST_F(Ticking, ClickOnTheCaptionOnlySelects)
{
    ClickTree(CaptionOf(coffee));
    EXPECT_EQ(window->selectedNode(), coffee);
    EXPECT_EQ(State(coffee), 1);
    EXPECT_EQ(Heading(), QStringLiteral("   Coffee Products"));
    ASSERT_EQ(lb()->model()->rowCount(), 2);
    EXPECT_EQ(lb()->model()->index(1, 1).data().toString(), QStringLiteral("Tea Cups"));
}

// The arrow is drawn in the indentation left of the item's rectangle, so half an indentation to
// the left hits it. The tree is collapsed first because SetUp() left it expanded.
TEST_F(Ticking, ClickOnTheExpandArrowOnlyExpands)
{
    tv()->collapseAll();
    const QRect item = tv()->visualRect(IndexOf(hotDrinks));
    ClickTree(QPoint(item.left() - tv()->indentation() / 2, item.center().y()));
    EXPECT_TRUE(tv()->isExpanded(IndexOf(hotDrinks)));
    EXPECT_EQ(State(hotDrinks), 1);
    EXPECT_EQ(Value(hotDrinks, "7_Double Shot"), "N");
}

// Food is selected beforehand to show that the tick goes to the node under the pointer, not to the
// previous selection. Hot Drinks stays at 1 because ticks do not spread up to a parent.
TEST_F(Ticking, ClickOnAnotherNodesIconActsOnThatNode)
{
    ClickTree(CaptionOf(food));
    ClickTree(IconOf(coffee));
    EXPECT_EQ(window->selectedNode(), coffee);
    EXPECT_EQ(State(coffee), 2);
    EXPECT_EQ(State(espresso), 2);
    EXPECT_EQ(State(food), 1);
    EXPECT_EQ(State(hotDrinks), 1);
}

// Not the reverse of ticking: the second click resets only Hot Drinks, while the nodes below and
// the products keep what the first click gave them.
TEST_F(Ticking, UntickingANodeUnticksItAlone)
{
    ClickTree(IconOf(hotDrinks));
    ClickTree(IconOf(hotDrinks));
    EXPECT_EQ(State(hotDrinks), 1);
    EXPECT_EQ(State(coffee), 2);
    EXPECT_EQ(State(espresso), 2);
    EXPECT_EQ(Value(hotDrinks, "7_Double Shot"), "Y");
}

TEST_F(Ticking, SpaceOnTheSelectedNodeActsAsAClickOnItsIcon)
{
    ClickTree(CaptionOf(food));
    QTest::keyClick(tv(), Qt::Key_Space);
    EXPECT_EQ(State(food), 2);
    EXPECT_EQ(Value(food, "5_Bun"), "Y");
    QTest::keyClick(tv(), Qt::Key_Space);
    EXPECT_EQ(State(food), 1);
}

struct GridClick {
    const char* name;
    int column;
    const char* after; // value of "9_Tea Cups" under Coffee after the click
};

// Ticking already brings in the test base class through WindowFixture, so only the parameter
// interface is added; TestWithParam would bring in a second one.
class GridClicks : public Ticking, public ::testing::WithParamInterface<GridClick> {};

// Coffee lists Double Shot in row 0 and Tea Cups in row 1. Clicking row 1 must leave Double Shot
// at "N", which shows that the previously current row is not toggled instead.
TEST_P(GridClicks, OnlyTheTickColumnToggles)
{
    ClickTree(CaptionOf(coffee));
    ClickGrid(1, GetParam().column);
    EXPECT_EQ(lb()->currentIndex().row(), 1) << "the clicked row becomes current";
    EXPECT_EQ(Value(coffee, "9_Tea Cups"), QString::fromLatin1(GetParam().after));
    EXPECT_EQ(Value(coffee, "7_Double Shot"), "N");
    EXPECT_EQ(State(coffee), 1) << "grid clicks never tick nodes";
}

INSTANTIATE_TEST_SUITE_P(Columns, GridClicks,
                         ::testing::Values(GridClick{"TickColumn", ProductTableModel::CheckedColumn, "Y"},
                                           GridClick{"ProductColumn", ProductTableModel::ProductColumn, "N"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Ticking, GridTickReachesEverySectionAndShowsInTheGrid)
{
    ClickTree(CaptionOf(espresso));
    ClickGrid(0, ProductTableModel::CheckedColumn);
    EXPECT_EQ(Value(hotDrinks, "7_Double Shot"), "Y");
    EXPECT_EQ(Value(coffee, "7_Double Shot"), "Y");
    EXPECT_EQ(Value(espresso, "7_Double Shot"), "Y");
    // Selecting another node refills the grid, so the role read next shows the shared tick and not
    // a leftover of the earlier click.
    ClickTree(CaptionOf(hotDrinks));
    EXPECT_TRUE(lb()->model()->index(0, 0).data(ProductTableModel::CheckedRole).toBool());
    ClickGrid(0, ProductTableModel::CheckedColumn);
    EXPECT_EQ(Value(espresso, "7_Double Shot"), "N") << "unticking works the same way";
}

TEST_F(Ticking, SpaceOnTheCurrentGridRowToggles)
{
    ClickTree(CaptionOf(coffee));
    // The product column makes the row current without toggling it, so the first Space starts from
    // "N".
    ClickGrid(1, ProductTableModel::ProductColumn);
    QTest::keyClick(lb(), Qt::Key_Space);
    EXPECT_EQ(Value(coffee, "9_Tea Cups"), "Y");
    QTest::keyClick(lb(), Qt::Key_Space);
    EXPECT_EQ(Value(coffee, "9_Tea Cups"), "N");
}

TEST_F(Ticking, ANodeWithoutProductsShowsAnEmptyGridThatIgnoresClicks)
{
    ClickTree(CaptionOf(empty));
    EXPECT_EQ(Heading(), QStringLiteral("   Empty Products"));
    EXPECT_EQ(lb()->model()->rowCount(), 0);
    // With no rows there is no cell to measure, hence the fixed point below. The entry count would
    // reveal an entry added for a product that no row shows.
    const std::size_t entries = window->store().EntryCount();
    QTest::mouseClick(lb()->viewport(), Qt::LeftButton, {}, QPoint(12, 10));
    QTest::keyClick(lb(), Qt::Key_Space);
    EXPECT_EQ(window->store().EntryCount(), entries);
    for (int node : {hotDrinks, coffee, espresso, food})
        for (const char* ident : {"7_Double Shot", "8_Tea Bags", "9_Tea Cups", "5_Bun"})
            EXPECT_EQ(Value(node, ident), "N");
}

// Timings are printed for the record; they are not pass/fail.
TEST(Performance, RefillOf10000RowsAndLoadOf17000Nodes)
{
    FakeNode big{-1, "Everything", 1, {}};
    // The numbers run from 100000 to 109999, so each product has a distinct prefix of the same
    // length.
    for (int i = 0; i < 10000; ++i)
        big.products.push_back(std::to_string(100000 + i) + "_Product " + std::to_string(i));
    std::vector<FakeNode> nodes = {big};
    // 1000 departments with 16 sub-departments each: 17,000 nodes in all.
    for (int d = 0; d < 1000; ++d) {
        // The department's index is the list size before it is added: 1 for the first, 18 for the
        // second, since each takes 17 places. Its sub-departments refer to it by that index.
        const int parent = static_cast<int>(nodes.size());
        nodes.push_back({-1, "Department " + std::to_string(d), 2 + d, {}});
        for (int s = 0; s < 16; ++s)
            nodes.push_back({parent, "Sub " + std::to_string(s), 1 + d * 16 + s, {}});
    }
    auto actions = std::make_unique<FakeActions>();
    actions->nodes = nodes;
    TfmMain w(std::move(actions));
    QElapsedTimer clock;
    clock.start();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.repaint();
    const qint64 showMs = clock.elapsed();
    auto* grid = w.findChild<ProductGridView*>("lb");
    ASSERT_EQ(grid->model()->rowCount(), 10000);
    // Node 0 plus 1000 groups of 17.
    ASSERT_EQ(w.tree().Count(), 17001);

    // A refill from another node and back, each painted.
    w.tvChange(1);
    // Node 1 is a department without products. Painting it before the clock restarts keeps that
    // work out of the refill time.
    grid->repaint();
    clock.restart();
    w.tvChange(0);
    grid->repaint();
    const qint64 refillMs = clock.elapsed();
    EXPECT_EQ(grid->model()->rowCount(), 10000);

    auto* tree = w.findChild<DepartmentTreeView*>("tv");
    clock.restart();
    tree->expandAll();
    tree->repaint();
    const qint64 expandMs = clock.elapsed();
    std::cout << "[ timing ] show with 17,001 nodes and 10,000 rows: " << showMs << " ms\n"
              << "[ timing ] 10,000-row grid refill with paint: " << refillMs << " ms\n"
              << "[ timing ] expand all 17,001 nodes with paint: " << expandMs << " ms\n";
    ::testing::Test::RecordProperty("refill_10000_ms", static_cast<int>(refillMs));
}
