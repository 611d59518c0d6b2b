#pragma once
// The main window: the department tree on the left, the products of the selected node on the
// right, "Proceed" and "Close" below. Its handlers only forward to the selection rules and to
// the window's actions (loading and the changeover run).
#include "DepartmentTree.h"
#include "ImageList.h"
#include "MainWindowActions.h"
#include "ProductDataset.h"
#include "QtDialogs.h"
#include "SelectionStore.h"

#include <QWidget>
#include <memory>

class DepartmentTreeModel;
class DepartmentTreeView;
class ProductGridView;
class ProductTableModel;
class QPushButton;
class SimplePanel;
class SplitterBar;
class WindowDrag;

class TfmMain : public QWidget {
    Q_OBJECT
public:
    static constexpr int ClientWidth = 758;
    static constexpr int ClientHeight = 587;

    // FormCreate: lays out the window and creates the selection store.
    explicit TfmMain(std::unique_ptr<MainWindowActions> actions, QWidget* parent = nullptr);
    // FormDestroy: frees the selection store with the window.
    ~TfmMain() override;

    // Handlers, public so the program's events and tests reach the same code.
    void FormShow();
    void tvChange(int node);
    void tvClick(QPoint viewportPosition);
    void lbCellClick(int column);
    void LMDButton1Click();
    void LMDButton2Click();

    DepartmentTree& tree() { return tree_; }
    SelectionStore& store() { return *store_; }
    ProductDataset& cds() { return cds_; }
    const ImageList& il() const { return il_; }
    DepartmentTreeModel& treeModel() { return *treeModel_; }
    int selectedNode() const;

signals:
    // A left press on the title bar is about to hand the window to the window manager's move.
    void systemMoveRequested();
    // FormShow has loaded the tree and selected its first node (before any warning about it).
    void treeLoaded();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void LMDSimplePanel7MouseDown(Qt::MouseButton button);
    void buildLayout();
    void selectFirstNode();

    int newVID = 0;
    bool v62Plus = false;

    ImageList il_;
    DepartmentTree tree_;
    std::unique_ptr<SelectionStore> store_;
    ProductDataset cds_;
    QtDialogs dialogs_;
    std::unique_ptr<MainWindowActions> actions_;
    std::unique_ptr<DepartmentTreeModel> treeModel_;
    std::unique_ptr<ProductTableModel> gridModel_;
    bool shown_ = false;

    SimplePanel* LMDSimplePanel0 = nullptr;
    SimplePanel* LMDSimplePanel1 = nullptr;
    SimplePanel* LMDSimplePanel7 = nullptr;
    WindowDrag* titleDrag_ = nullptr;
    SimplePanel* LMDSimplePanel3 = nullptr;
    SimplePanel* pn01 = nullptr;
    DepartmentTreeView* tv = nullptr;
    SplitterBar* Splitter1 = nullptr;
    SimplePanel* LMDSimplePanel4 = nullptr;
    SimplePanel* pn02 = nullptr;
    ProductGridView* lb = nullptr;
    SimplePanel* LMDSimplePanel2 = nullptr;
    QPushButton* LMDButton1 = nullptr;
    QPushButton* LMDButton2 = nullptr;
};
