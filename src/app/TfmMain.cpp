/*
 * Lays out the window as nested docked panels and routes each user action to the selection rules
 * or to the window's actions. The first show event loads tree_ and then selects the first node; a
 * change of current node runs tvChange, which refills cds_ from tree_ and store_, and the grid
 * shows cds_ through its model. Ticks on either side are made with store_, and "Proceed" hands
 * tree_ and store_ to the run. Most connections go through RunGuarded, so the handlers themselves
 * hold no error handling. The grid's current row and the current record of cds_ must stay in step,
 * because a product tick acts on that record.
 */
#include "TfmMain.h"

#include "AdvDialogs.h"
#include "Application.h"
#include "DepartmentTreeModel.h"
#include "DepartmentTreeView.h"
#include "DockLayout.h"
#include "ProductGridView.h"
#include "ProductTableModel.h"
#include "ProgressWindow.h"
#include "SelectionHandling.h"
#include "SimplePanel.h"
#include "SplitterBar.h"
#include "TfmSplash.h"
#include "Theme.h"
#include "UiFont.h"
#include "WindowDrag.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

namespace {
const QColor darkBlue(0x00, 0x40, 0x80);

QFont barFont()
{
    return DesignFont(19);
}

// Lists at most 20 departments so that the message box keeps a bounded height. With 25 skipped,
// the first 20 get a line each and the last line reads "... and 5 more"; with exactly 20 there is
// no such line.
QString skippedWarning(const std::vector<std::string>& skipped)
{
    constexpr std::size_t shown = 20;
    QString text = QStringLiteral("These departments have an id above 99999, which this tool cannot show.\r\n"
                                  "They are left out of the tree, so this tool changes none of their rows:");
    for (std::size_t i = 0; i < skipped.size() && i < shown; ++i)
        text += QStringLiteral("\r\n") + QString::fromStdString(skipped[i]);
    if (skipped.size() > shown)
        text += QStringLiteral("\r\n... and %1 more (all are named in the log)").arg(skipped.size() - shown);
    return text;
}
} // namespace

// Nothing is loaded here; the tree stays empty until the first show. The models are built on tree_
// and cds_, which the class declares before them and which therefore already exist. `actions` must
// not be null, as buildLayout asks it for the departments heading.
TfmMain::TfmMain(std::unique_ptr<MainWindowActions> actions, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), store_(std::make_unique<SelectionStore>()),
      actions_(std::move(actions)), treeModel_(std::make_unique<DepartmentTreeModel>(tree_)),
      gridModel_(std::make_unique<ProductTableModel>(cds_))
{
    setObjectName(QStringLiteral("fmMain"));
    setWindowTitle(QStringLiteral("Meridel 2020"));
    setAccessibleName(QStringLiteral("Meridel 2020"));
    setFont(DesignFont(13));
    setFixedSize(ClientWidth, ClientHeight);
    buildLayout();
    // Centres by half the fixed size, (379, 293). On a 1920 x 1080 screen at the origin the centre
    // is (959, 539), so the window's corner lands at (580, 246). With no screen the window keeps
    // its default place.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - QPoint(ClientWidth / 2, ClientHeight / 2));
}

// Left to itself, Qt would delete the child widgets in the QWidget destructor, which runs after
// this class's members are gone. Deleting the outermost panel here takes both views with it while
// their models still exist.
TfmMain::~TfmMain()
{
    // The views go before the models and the data they show.
    delete LMDSimplePanel0;
    store_.reset();
}

// Runs once, from the constructor. Each widget gets the panel it is docked in as its parent, so
// deleting LMDSimplePanel0 frees the whole layout. In every panel with a Fill part, that part is
// added last.
void TfmMain::buildLayout()
{
    auto* root = new DockLayout(this);
    LMDSimplePanel0 = new SimplePanel(QStringLiteral("LMDSimplePanel0"), Qt::white, this);
    LMDSimplePanel0->setAccessibleName(QStringLiteral("Window frame"));
    LMDSimplePanel0->setRaisedFrame(true);
    root->addDocked(LMDSimplePanel0, Dock::Fill);

    LMDSimplePanel2 = new SimplePanel(QStringLiteral("LMDSimplePanel2"), darkBlue, LMDSimplePanel0);
    LMDSimplePanel2->setAccessibleName(QStringLiteral("Button bar"));
    LMDSimplePanel0->dock()->addDocked(LMDSimplePanel2, Dock::Bottom, 61, QMargins(2, 0, 2, 2));
    LMDSimplePanel1 = new SimplePanel(QStringLiteral("LMDSimplePanel1"), Qt::white, LMDSimplePanel0);
    LMDSimplePanel1->setAccessibleName(QStringLiteral("Main area"));
    LMDSimplePanel0->dock()->addDocked(LMDSimplePanel1, Dock::Fill, 0, QMargins(2, 2, 2, 0));

    LMDSimplePanel7 = new SimplePanel(QStringLiteral("LMDSimplePanel7"), darkBlue, LMDSimplePanel1);
    LMDSimplePanel7->setCaption(QStringLiteral("Meridel Hospitality"), Qt::AlignHCenter, barFont(), Qt::white);
    LMDSimplePanel1->dock()->addDocked(LMDSimplePanel7, Dock::Top, 40);
    LMDSimplePanel3 = new SimplePanel(QStringLiteral("LMDSimplePanel3"), Qt::white, LMDSimplePanel1);
    LMDSimplePanel3->setAccessibleName(QStringLiteral("Departments area"));
    LMDSimplePanel1->dock()->addDocked(LMDSimplePanel3, Dock::Left, 320, QMargins(0, 2, 0, 0));
    Splitter1 = new SplitterBar(QStringLiteral("Splitter1"), LMDSimplePanel3, LMDSimplePanel1->dock(), LMDSimplePanel1);
    LMDSimplePanel1->dock()->addDocked(Splitter1, Dock::Left, 3);
    LMDSimplePanel4 = new SimplePanel(QStringLiteral("LMDSimplePanel4"), Qt::white, LMDSimplePanel1);
    LMDSimplePanel4->setAccessibleName(QStringLiteral("Products area"));
    LMDSimplePanel1->dock()->addDocked(LMDSimplePanel4, Dock::Fill, 0, QMargins(0, 2, 0, 0));

    pn01 = new SimplePanel(QStringLiteral("pn01"), darkBlue, LMDSimplePanel3);
    pn01->setCaption(QString::fromStdString(actions_->DepartmentsHeading()), Qt::AlignLeft, barFont(), Qt::white);
    LMDSimplePanel3->dock()->addDocked(pn01, Dock::Top, 40);
    tv = new DepartmentTreeView(il_, LMDSimplePanel3);
    tv->setObjectName(QStringLiteral("tv"));
    tv->setAccessibleName(QStringLiteral("Departments"));
    tv->setModel(treeModel_.get());
    LMDSimplePanel3->dock()->addDocked(tv, Dock::Fill);

    pn02 = new SimplePanel(QStringLiteral("pn02"), darkBlue, LMDSimplePanel4);
    // -1 stands for no node, as nothing is selected yet; tvChange rebuilds this caption at each
    // change of node.
    pn02->setCaption(QString::fromStdString(ProductsHeading(tree_, -1)), Qt::AlignLeft, barFont(), Qt::white);
    LMDSimplePanel4->dock()->addDocked(pn02, Dock::Top, 40);
    lb = new ProductGridView(il_, LMDSimplePanel4);
    lb->setObjectName(QStringLiteral("lb"));
    lb->setAccessibleName(QStringLiteral("Products"));
    lb->setModel(gridModel_.get());
    LMDSimplePanel4->dock()->addDocked(lb, Dock::Fill);

    LMDButton1 = new QPushButton(QStringLiteral("Close"), LMDSimplePanel2);
    LMDButton1->setObjectName(QStringLiteral("LMDButton1"));
    LMDButton1->setAccessibleName(QStringLiteral("Close"));
    LMDButton1->setCursor(Qt::PointingHandCursor);
    LMDSimplePanel2->dock()->addDocked(LMDButton1, Dock::Right, 100, QMargins(3, 8, 8, 8));
    LMDButton2 = new QPushButton(QStringLiteral("Proceed"), LMDSimplePanel2);
    LMDButton2->setObjectName(QStringLiteral("LMDButton2"));
    LMDButton2->setAccessibleName(QStringLiteral("Proceed"));
    LMDButton2->setCursor(Qt::PointingHandCursor);
    LMDSimplePanel2->dock()->addDocked(LMDButton2, Dock::Right, 100, QMargins(3, 8, 2, 8));

    // Qt's default tab order follows creation, which would put "Close" before "Proceed". These
    // calls make it tree, grid, "Proceed", "Close".
    setTabOrder(tv, lb);
    setTabOrder(lb, LMDButton2);
    setTabOrder(LMDButton2, LMDButton1);

    // The panel owns this object, as WindowDrag makes its handle its parent, so it needs no delete
    // of its own.
    titleDrag_ = new WindowDrag(LMDSimplePanel7);
    connect(LMDSimplePanel7, &SimplePanel::mousePressed, this, &TfmMain::LMDSimplePanel7MouseDown);
    // setModel gives a view a new selection model, so this connection and the grid's below have to
    // come after it. The signal also comes for changes made with the keyboard or by
    // setCurrentIndex, so those refill the grid too.
    connect(tv->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        RunGuarded([&] { tvChange(DepartmentTreeModel::nodeOf(current)); });
    });
    connect(tv, &DepartmentTreeView::clickedAt, this, [this](QPoint at) { RunGuarded([&] { tvClick(at); }); });
    // Space is turned into a click on the middle of the current node's state icon, so keyboard and
    // mouse share tvClick. A node without a valid icon rectangle ignores the key.
    connect(tv, &DepartmentTreeView::spacePressed, this, [this] {
        const QRect icon = tv->stateIconRect(tv->currentIndex());
        if (icon.isValid())
            RunGuarded([&] { tvClick(icon.center()); });
    });
    // Keeps the current record of cds_ on the grid's current row, which lbCellClick relies on; -1
    // means no record.
    connect(lb->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { cds_.SetCurrent(current.isValid() ? current.row() : -1); });
    connect(lb, &QAbstractItemView::clicked, this,
            [this](const QModelIndex& index) { RunGuarded([&] { lbCellClick(index.column()); }); });
    // Space ticks the current product whichever column the cursor is in, so the checked column is
    // passed outright.
    connect(lb, &ProductGridView::spacePressed, this,
            [this] { RunGuarded([&] { lbCellClick(ProductTableModel::CheckedColumn); }); });
    connect(LMDButton1, &QPushButton::clicked, this, [this] { RunGuarded([&] { LMDButton1Click(); }); });
    connect(LMDButton2, &QPushButton::clicked, this, [this] { RunGuarded([&] { LMDButton2Click(); }); });
}

void TfmMain::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (shown_)
        return;
    // Set before loading, because FormShow processes events and another show event could otherwise
    // start a second load. It also means that hiding and showing the window again, or a load that
    // failed, does not load anew.
    shown_ = true;
    RunGuarded([&] { FormShow(); });
}

// Repairs first, then loads, with the splash and the progress window in view. An exception from
// either step closes both and skips the rest, so treeLoaded is emitted only after a completed
// load.
void TfmMain::FormShow()
{
    lb->setActiveRowColour(ThemeButtonFace());
    LoadResult result;
    {
        TfmSplash splash;
        splash.show();
        // Lets the splash be painted now; the load that follows keeps this thread busy and the
        // window could stay blank.
        QApplication::processEvents();
        ProgressWindow progress(&splash, ProgressWindow::Placement::Below);
        ProgressDialogs dialogs(dialogs_, progress);
        actions_->RepairTrigger(dialogs);
        // Built last in this block, so it ends first: the reset is over before the progress and
        // splash windows go, and before selectFirstNode asks the model for indexes.
        TreeResetScope reset(tree_);
        result = actions_->Load(tree_, *store_, newVID, v62Plus, progress);
    }
    activateWindow();
    raise();
    selectFirstNode();
    emit treeLoaded();
    if (!result.skipped.empty())
        ShowWarning(skippedWarning(result.skipped));
}

// Making the node current fires currentChanged, so the grid is filled by tvChange without a call
// here. An empty tree leaves nothing selected.
void TfmMain::selectFirstNode()
{
    if (tree_.TopLevel().empty())
        return;
    const int first = tree_.TopLevel().front();
    tv->setCurrentIndex(treeModel_->indexOfNode(first));
    // Inner nodes are collapsed as well as the first node itself, so opening it later shows just
    // its direct children. Leaves have nothing to collapse and are passed over.
    for (const int node : tree_.Descendants(first))
        if (!tree_.Node(node).Children.empty())
            tv->collapse(treeModel_->indexOfNode(node));
    tv->collapse(treeModel_->indexOfNode(first));
}

int TfmMain::selectedNode() const
{
    return DepartmentTreeModel::nodeOf(tv->currentIndex());
}

// Also called directly by tvClick for a node that is already current, so it has to rebuild the
// rows even when the node is the same.
void TfmMain::tvChange(int node)
{
    pn02->setCaption(QString::fromStdString(ProductsHeading(tree_, node)), Qt::AlignLeft, barFont(), Qt::white);
    if (node < 0)
        return; // the grid keeps its rows
    // One redraw after the last row, however many rows there are.
    lb->setUpdatesEnabled(false);
    FillProducts(tree_, *store_, node, cds_);
    // Making the first row current also sets the current record of cds_, through the grid's
    // currentRowChanged. A node without products has no row to select.
    if (cds_.RecordCount() > 0)
        lb->setCurrentIndex(gridModel_->index(0, ProductTableModel::CheckedColumn));
    lb->setUpdatesEnabled(true);
}

// The position is in viewport coordinates. Only a hit on the state icon toggles the tick; a click
// on the node's text or on empty space returns at once.
void TfmMain::tvClick(QPoint viewportPosition)
{
    const QModelIndex index = tv->indexAt(viewportPosition);
    if (!index.isValid() || !tv->stateIconRect(index).contains(viewportPosition))
        return;
    tv->setCurrentIndex(index);
    const int node = DepartmentTreeModel::nodeOf(index);
    if (ToggleNodeTick(tree_, *store_, node) != StateTicked)
        return;
    tv->viewport()->update();
    // The rows must be filled again after the tick. setCurrentIndex above fires currentChanged
    // only if the node was not current yet, and even then before the tick was made.
    tvChange(node);
}

// The column is recognised by its field name, not its position. A click in another column only
// moves the current row.
void TfmMain::lbCellClick(int column)
{
    if (ProductTableModel::fieldName(column) != QLatin1String("CHECKED"))
        return;
    ToggleProductTick(cds_, cds_.Current(), *store_);
}

void TfmMain::LMDButton1Click()
{
    close();
}

// The inner block closes the progress window before the main window is asked to close. An
// exception from Run skips close(), so the window then stays open.
void TfmMain::LMDButton2Click()
{
    bool ends = false;
    {
        ProgressWindow progress(this);
        ProgressDialogs dialogs(dialogs_, progress);
        ends = actions_->Run(tree_, *store_, newVID, dialogs, progress);
    }
    if (ends)
        close();
}

void TfmMain::LMDSimplePanel7MouseDown(Qt::MouseButton button)
{
    // Any button moves the window, as a drag of a caption would. The window manager's move
    // (startSystemMove) only ends on a left release; on X11 it also starts from the window's
    // cached place, which can lag behind the window manager and make the window jump. So the
    // other buttons, and every button on X11, move the window here.
    if (button != Qt::LeftButton || QGuiApplication::platformName() == QLatin1String("xcb")) {
        // The filter in WindowDrag sees the press before the panel's own handler does, so the
        // press is already recorded when follow is called.
        titleDrag_->follow(button);
        return;
    }
    emit systemMoveRequested();
    // A widget has a window handle only once its native window exists.
    if (QWindow* window = windowHandle())
        window->startSystemMove();
}
