/*
 * Draws the three pictures once, when the list is built, and afterwards only hands out references
 * to them, so painting a cell costs no more than copying a pixmap.
 */
#include "ImageList.h"

#include <QPainter>

namespace {
QPixmap blank()
{
    // A new QPixmap starts with undefined content, hence the transparent fill.
    QPixmap pixmap(ImageList::Size, ImageList::Size);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

void drawBox(QPainter& p)
{
    // An outline of width 13 drawn with a one-pixel pen covers pixels 1 to 14, so this fill of 2
    // to 13 lies just inside it.
    p.fillRect(QRect(2, 2, 12, 12), Qt::white);
    p.setPen(QColor(64, 64, 64));
    p.drawRect(QRect(1, 1, 13, 13));
}

QPixmap placeholder()
{
    QPixmap pixmap = blank();
    QPainter p(&pixmap);
    p.fillRect(QRect(1, 1, 14, 14), Qt::white);
    p.setPen(Qt::red);
    p.drawRect(QRect(1, 1, 13, 13));
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::red);
    p.setPen(Qt::NoPen);
    p.drawPolygon(QPolygonF({QPointF(4, 5), QPointF(12, 5), QPointF(8, 11)}));
    return pixmap;
}

QPixmap box(bool ticked)
{
    QPixmap pixmap = blank();
    QPainter p(&pixmap);
    drawBox(p);
    if (ticked) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(32, 32, 32), 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        p.drawPolyline(QPolygonF({QPointF(4.5, 8), QPointF(7, 10.5), QPointF(11.5, 5)}));
    }
    return pixmap;
}
} // namespace

ImageList::ImageList() : images_{placeholder(), box(false), box(true)} {}

const QPixmap& ImageList::image(int index) const
{
    // An index outside 0 to 2 falls back to the placeholder: image(3) and image(-1) both give
    // images_[0].
    return images_[static_cast<std::size_t>(index >= 0 && index < count() ? index : 0)];
}
