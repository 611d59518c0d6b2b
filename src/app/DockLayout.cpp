/*
 * Places widgets by cutting strips off the edges of a shrinking rectangle in the order they were
 * added, so the order of the addDocked calls shapes the result. A Fill entry gets what is left at
 * its turn. The layout owns its items but not the widgets in them, and a changed extent is applied
 * at once by laying out again in the same rectangle.
 */
#include "DockLayout.h"

#include <QWidget>
#include <QWidgetItem>

DockLayout::DockLayout(QWidget* parent) : QLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
}

DockLayout::~DockLayout()
{
    // Deleting a QWidgetItem leaves its widget alive; that belongs to its parent widget.
    for (Entry& entry : entries_)
        delete entry.item;
}

void DockLayout::addDocked(QWidget* widget, Dock dock, int extent, QMargins margins)
{
    // Makes the widget a child of the widget this layout manages, in whose coordinates
    // setGeometry() places it.
    addChildWidget(widget);
    entries_.push_back({new QWidgetItem(widget), dock, extent, margins});
    invalidate();
}

DockLayout::Entry* DockLayout::find(QWidget* widget)
{
    for (Entry& entry : entries_)
        if (entry.item->widget() == widget)
            return &entry;
    return nullptr;
}

const DockLayout::Entry* DockLayout::find(QWidget* widget) const
{
    // The search changes nothing, so const is cast away only to share the loop.
    return const_cast<DockLayout*>(this)->find(widget);
}

void DockLayout::setExtent(QWidget* widget, int extent)
{
    if (Entry* entry = find(widget)) {
        entry->extent = extent;
        setGeometry(geometry());
    }
}

int DockLayout::extent(QWidget* widget) const
{
    const Entry* entry = find(widget);
    return entry ? entry->extent : 0;
}

void DockLayout::addItem(QLayoutItem* item)
{
    // Items added through the plain QLayout interface fill the rest; their extent of 0 is not
    // used.
    entries_.push_back({item, Dock::Fill, 0, {}});
}

QLayoutItem* DockLayout::itemAt(int index) const
{
    return index >= 0 && index < count() ? entries_[static_cast<std::size_t>(index)].item : nullptr;
}

QLayoutItem* DockLayout::takeAt(int index)
{
    if (index < 0 || index >= count())
        return nullptr;
    // Ownership passes to the caller, and the entries behind this one move down by one index.
    QLayoutItem* item = entries_[static_cast<std::size_t>(index)].item;
    entries_.erase(entries_.begin() + index);
    return item;
}

int DockLayout::count() const
{
    return static_cast<int>(entries_.size());
}

QSize DockLayout::sizeHint() const
{
    // Sizes come from the parent, never the other way round.
    return QSize(0, 0);
}

void DockLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    QRect rest = contentsRect();
    for (const Entry& entry : entries_) {
        const QMargins& m = entry.margins;
        QRect r;
        switch (entry.dock) {
        case Dock::Top:
            // bottom() is the last pixel inside, hence the + 1. With rest running from 0 to 99, an
            // extent of 20 and margins of 5, the strip covers 5 to 24 and rest then starts at 30.
            r = QRect(rest.left() + m.left(), rest.top() + m.top(), rest.width() - m.left() - m.right(), entry.extent);
            rest.setTop(r.bottom() + 1 + m.bottom());
            break;
        case Dock::Bottom:
            // The mirror image: with the same numbers the strip covers 75 to 94 and rest then ends
            // at 69.
            r = QRect(rest.left() + m.left(), rest.bottom() + 1 - m.bottom() - entry.extent,
                      rest.width() - m.left() - m.right(), entry.extent);
            rest.setBottom(r.top() - 1 - m.top());
            break;
        case Dock::Left:
            r = QRect(rest.left() + m.left(), rest.top() + m.top(), entry.extent, rest.height() - m.top() - m.bottom());
            rest.setLeft(r.right() + 1 + m.right());
            break;
        case Dock::Right:
            r = QRect(rest.right() + 1 - m.right() - entry.extent, rest.top() + m.top(), entry.extent,
                      rest.height() - m.top() - m.bottom());
            rest.setRight(r.left() - 1 - m.left());
            break;
        case Dock::Fill:
            // rest is not reduced here, so an entry added after a Fill one would overlap it; edge
            // strips have to be added first.
            r = rest.marginsRemoved(m);
            break;
        }
        // Straight to the widget: an item would honour size policies (a push button's fixed
        // height) that the design overrides.
        if (QWidget* widget = entry.item->widget())
            widget->setGeometry(r);
        else
            entry.item->setGeometry(r);
    }
}
