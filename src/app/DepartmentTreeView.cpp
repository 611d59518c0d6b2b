/*
 * Draws the department tree with a state image before each caption, and reports left clicks and
 * the space key as signals whose meaning is left to the receiver. StateImageDelegate paints a row
 * from the model's roles, and its static stateIconRect also serves the view, so that a receiver
 * can compare a clicked position with the image's place.
 */
#include "DepartmentTreeView.h"

#include "DepartmentTreeModel.h"
#include "ImageList.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {
constexpr int iconLeft = 2;
constexpr int iconGap = 3;
constexpr int textPadding = 2;
} // namespace

StateImageDelegate::StateImageDelegate(const ImageList& il, QObject* parent) : QStyledItemDelegate(parent), il_(il) {}

QRect StateImageDelegate::stateIconRect(const QRect& itemRect)
{
    // Centred vertically: in a row of Size + 2 pixels the image starts 1 pixel below the top.
    return QRect(itemRect.left() + iconLeft, itemRect.top() + (itemRect.height() - ImageList::Size) / 2, ImageList::Size,
                 ImageList::Size);
}

void StateImageDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QRect icon = stateIconRect(option.rect);
    painter->drawPixmap(icon.topLeft(), il_.image(index.data(DepartmentTreeModel::StateIndexRole).toInt()));

    const QString text = index.data(Qt::DisplayRole).toString();
    const QFontMetrics fm(option.font);
    // QRect::right() is the last pixel inside, hence the + 1 before the gap. The rectangle is only
    // as wide as the caption and its padding, so the highlight does not run across the row.
    QRect textRect(icon.right() + 1 + iconGap, option.rect.top(), fm.horizontalAdvance(text) + 2 * textPadding,
                   option.rect.height());
    // In a row too narrow for the caption, highlight and text end at the row's edge.
    textRect.setRight(std::min(textRect.right(), option.rect.right()));
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette::ColorGroup group = option.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
    if (selected)
        painter->fillRect(textRect, option.palette.color(group, QPalette::Highlight));
    painter->setPen(option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    painter->setFont(option.font);
    painter->drawText(textRect.adjusted(textPadding, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      text);
}

QSize StateImageDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QFontMetrics fm(option.font);
    // Adds up the same parts as paint(): 2 + Size + 3 + text + 4. If one changes without the
    // other, captions are cut off or rows become too wide.
    const int width = iconLeft + ImageList::Size + iconGap + fm.horizontalAdvance(index.data().toString()) + 2 * textPadding;
    return QSize(width, std::max(ImageList::Size + 2, fm.height() + 2));
}

DepartmentTreeView::DepartmentTreeView(const ImageList& il, QWidget* parent) : QTreeView(parent)
{
    // The view does not own a delegate set this way; passing this as parent gets it deleted with
    // the view. The delegate keeps a reference to il, which must therefore outlive it.
    setItemDelegate(new StateImageDelegate(il, this));
    setHeaderHidden(true);
    setIndentation(23);
    setUniformRowHeights(true); // keeps layout of many thousand nodes cheap
    setEditTriggers(NoEditTriggers);
    setSelectionMode(SingleSelection);
    // Leaves Tab to move the focus to the next widget instead of the next node.
    setTabKeyNavigation(false);
    setExpandsOnDoubleClick(true);
    // Only the caption shows the selection, and the expand arrows stay dark on the white
    // ground whatever the theme's text colours are.
    setStyleSheet(QStringLiteral("QTreeView { show-decoration-selected: 0; }"));
    // palette() gives a copy, so the colours take effect only through setPalette() below.
    QPalette pal = palette();
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        pal.setColor(role, Qt::black);
    setPalette(pal);
}

QRect DepartmentTreeView::stateIconRect(const QModelIndex& index) const
{
    const QRect item = visualRect(index);
    // A node below a collapsed parent has no valid rectangle. It must be tested before the
    // conversion, which would give it an icon of full size.
    return item.isValid() ? StateImageDelegate::stateIconRect(item) : QRect();
}

void DepartmentTreeView::mouseReleaseEvent(QMouseEvent* event)
{
    // The base class goes first, so its own handling of the release is over before a receiver of
    // clickedAt changes anything.
    QTreeView::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton)
        emit clickedAt(event->position().toPoint());
}

void DepartmentTreeView::keyPressEvent(QKeyEvent* event)
{
    // The modifiers must be exactly none, so Ctrl+Space still reaches QTreeView. The early return
    // keeps the base class from handling a plain space as well.
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        emit spacePressed();
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}
