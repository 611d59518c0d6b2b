/*
 * Turns a left-button drag into a new extent for one docked widget. Each move is measured from the
 * position and width noted at the press, so errors do not add up; pressX_ is -1 between drags.
 */
#include "SplitterBar.h"

#include "DockLayout.h"

#include <QMouseEvent>
#include <QPainter>

SplitterBar::SplitterBar(const QString& objectName, QWidget* resized, DockLayout* layout, QWidget* parent)
    : QWidget(parent), resized_(resized), layout_(layout)
{
    setObjectName(objectName);
    setAccessibleName(QStringLiteral("Splitter"));
    setCursor(Qt::SplitHCursor);
}

void SplitterBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Global coordinates are used because the bar itself moves during the drag.
    pressX_ = static_cast<int>(event->globalPosition().x());
    startWidth_ = layout_->extent(resized_);
}

void SplitterBar::mouseMoveEvent(QMouseEvent* event)
{
    if (pressX_ < 0)
        return;
    // Both sides keep at least the minimum width.
    const int available = parentWidget()->width() - width();
    const int wanted = startWidth_ + static_cast<int>(event->globalPosition().x()) - pressX_;
    // With a parent 600 wide and a bar of 4, the limit is 596 - 30 = 566. The inner max keeps the
    // upper bound from falling below the lower one in a narrow parent, which std::clamp does not
    // allow.
    layout_->setExtent(resized_, std::clamp(wanted, MinSize, std::max(MinSize, available - MinSize)));
}

void SplitterBar::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        pressX_ = -1;
}

void SplitterBar::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), Qt::white);
}
