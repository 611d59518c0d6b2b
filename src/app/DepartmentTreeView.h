#pragma once
// `tv`: the department tree with each node's state image (its tick box) left of the caption.
#include <QStyledItemDelegate>
#include <QTreeView>

class ImageList;

// Paints a node's state image and caption; the state image's place is also what a click is
// tested against, so painting and hit-testing cannot drift apart.
class StateImageDelegate : public QStyledItemDelegate {
public:
    StateImageDelegate(const ImageList& il, QObject* parent);
    static QRect stateIconRect(const QRect& itemRect);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const ImageList& il_;
};

class DepartmentTreeView : public QTreeView {
    Q_OBJECT
public:
    DepartmentTreeView(const ImageList& il, QWidget* parent);
    // The state icon of a node, in viewport coordinates (empty when the node is not laid out).
    QRect stateIconRect(const QModelIndex& index) const;

signals:
    // A left click released at this viewport position (after the press selected the node).
    void clickedAt(QPoint position);
    void spacePressed();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};
