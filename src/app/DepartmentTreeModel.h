#pragma once
// The department tree as a Qt item model. Rows map straight onto the tree's nodes (the node id
// is the index's internal id), so a tree of many thousand nodes costs no per-node item objects.
#include "DepartmentTree.h"

#include <QAbstractItemModel>

class DepartmentTreeModel : public QAbstractItemModel, private DepartmentTree::Listener {
    Q_OBJECT
public:
    enum Role { StateIndexRole = Qt::UserRole + 1, NodeRole };

    explicit DepartmentTreeModel(DepartmentTree& tree, QObject* parent = nullptr);
    ~DepartmentTreeModel() override;

    QModelIndex indexOfNode(int node) const;
    // -1 for an invalid index.
    static int nodeOf(const QModelIndex& index);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    void aboutToReset() override;
    void reset() override;
    void stateChanged(int node) override;
    const std::vector<int>& childrenOf(const QModelIndex& parent) const;

    DepartmentTree& tree_;
};
