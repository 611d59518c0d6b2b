/*
 * Shows the product rows in a table that paints its own cells and reports a plain Space as a
 * signal instead of acting on it. The delegate takes its colours from the view's palette, so
 * setActiveRowColour recolours the current row just by changing that palette. The delegate keeps a
 * reference to the ImageList, which must therefore outlive the view.
 */
#include "ProductGridView.h"

#include "ImageList.h"
#include "ProductTableModel.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>

ProductCellDelegate::ProductCellDelegate(const ImageList& il, QObject* parent) : QStyledItemDelegate(parent), il_(il) {}

void ProductCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const bool selected = option.state & QStyle::State_Selected;
    // The group follows whether the window is active; setActiveRowColour gives both groups the
    // same highlight, so the row does not fade when focus moves.
    const QPalette::ColorGroup group = option.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
    painter->fillRect(option.rect, option.palette.color(group, selected ? QPalette::Highlight : QPalette::Base));
    if (index.column() == ProductTableModel::CheckedColumn) {
        const int image = index.data(ProductTableModel::CheckedRole).toBool() ? 2 : 1;
        const QRect r = option.rect;
        // Centres the picture: in a cell 24 pixels wide it starts (24 - 16) / 2 = 4 pixels from
        // the left.
        painter->drawPixmap(r.left() + (r.width() - ImageList::Size) / 2, r.top() + (r.height() - ImageList::Size) / 2,
                            il_.image(image));
    } else {
        painter->setPen(option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
        painter->setFont(option.font);
        const QRect textRect = option.rect.adjusted(2, 0, -2, 0);
        // Elided to the same width it is drawn in, so a long description ends in an ellipsis
        // rather than being cut off.
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight, textRect.width()));
    }
    // Lines between rows only.
    painter->setPen(option.palette.color(QPalette::Midlight));
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
}

ProductGridView::ProductGridView(const ImageList& il, QWidget* parent) : QTableView(parent)
{
    setItemDelegate(new ProductCellDelegate(il, this));
    horizontalHeader()->hide();
    verticalHeader()->hide();
    setShowGrid(false);
    setSelectionBehavior(SelectRows);
    setSelectionMode(SingleSelection);
    setEditTriggers(NoEditTriggers);
    // Tab moves on to the next widget instead of stepping through the cells.
    setTabKeyNavigation(false);
    setWordWrap(false);
    // Fixed row heights and column widths keep a refill of many thousand rows cheap.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // A row holds both the picture and a line of text: a font 14 pixels high gives max(19, 17) =
    // 19, one of 20 gives 23.
    verticalHeader()->setDefaultSectionSize(std::max(ImageList::Size + 3, fontMetrics().height() + 3));
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setStretchLastSection(false);
}

void ProductGridView::setModel(QAbstractItemModel* model)
{
    QTableView::setModel(model);
    // The header has no sections until a model supplies columns, so the widths can only be set
    // after the base call.
    setColumnWidth(ProductTableModel::CheckedColumn, CheckedWidth);
    setColumnWidth(ProductTableModel::ProductColumn, ProductWidth);
}

void ProductGridView::setActiveRowColour(QColor colour)
{
    QPalette pal = palette();
    // Lightness runs from 0 to 255, so dark colours get white text: (0, 0, 128) comes to about 64
    // and is dark.
    const QColor text = colour.lightness() < 128 ? Qt::white : Qt::black;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        pal.setColor(group, QPalette::Highlight, colour);
        pal.setColor(group, QPalette::HighlightedText, text);
    }
    setPalette(pal);
}

QColor ProductGridView::activeRowColour() const
{
    return palette().color(QPalette::Active, QPalette::Highlight);
}

void ProductGridView::keyPressEvent(QKeyEvent* event)
{
    // Space together with Shift, Ctrl or another modifier still goes to QTableView.
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        emit spacePressed();
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}
