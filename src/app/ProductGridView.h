#pragma once
// `lb`: the product grid. No header, no row numbers, lines between rows only, whole-row
// selection; the tick column shows a box picture instead of the "Y"/"N" text.
#include <QStyledItemDelegate>
#include <QTableView>

class ImageList;

class ProductCellDelegate : public QStyledItemDelegate {
public:
    ProductCellDelegate(const ImageList& il, QObject* parent);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const ImageList& il_;
};

class ProductGridView : public QTableView {
    Q_OBJECT
public:
    static constexpr int CheckedWidth = 24;
    static constexpr int ProductWidth = 368;

    ProductGridView(const ImageList& il, QWidget* parent);
    void setModel(QAbstractItemModel* model) override;

    // The colour of the current row, whether or not the grid has the focus.
    void setActiveRowColour(QColor colour);
    QColor activeRowColour() const;

signals:
    void spacePressed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
