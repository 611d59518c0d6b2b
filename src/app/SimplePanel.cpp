/*
 * Paints a flat background, then the optional frame and caption over it, and owns a DockLayout in
 * which others place child widgets. The setters only store values and ask for a repaint; a mouse
 * press is passed on as a signal.
 */
#include "SimplePanel.h"

#include "DockLayout.h"

#include <QMouseEvent>
#include <QPainter>

SimplePanel::SimplePanel(const QString& objectName, QColor colour, QWidget* parent)
    : QWidget(parent), colour_(colour), dock_(new DockLayout(this))
{
    setObjectName(objectName);
    // Painted by hand so the application's style sheet never recolours the panel.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void SimplePanel::setCaption(const QString& caption, Qt::Alignment alignment, const QFont& font, QColor textColour)
{
    caption_ = caption;
    alignment_ = alignment;
    textColour_ = textColour;
    setFont(font);
    // Leading spaces that only indent the caption are left out of the accessible name.
    setAccessibleName(caption.trimmed());
    update();
}

void SimplePanel::setRaisedFrame(bool on)
{
    raised_ = on;
    dock_->setContentsMargins(on ? QMargins(1, 1, 1, 1) : QMargins());
    update();
}

void SimplePanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // WA_OpaquePaintEvent promises Qt that each pixel is painted, so this fill must cover the
    // whole panel.
    p.fillRect(rect(), colour_);
    if (raised_) {
        const QRect r = rect();
        p.setPen(Qt::white);
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        // Drawn after the white lines, so the top right and bottom left corners end up grey.
        p.setPen(QColor(160, 160, 160));
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
    }
    if (!caption_.isEmpty()) {
        p.setPen(textColour_);
        p.setFont(font());
        p.drawText(rect(), static_cast<int>(alignment_ | Qt::AlignVCenter) | Qt::TextSingleLine, caption_);
    }
}

void SimplePanel::mousePressEvent(QMouseEvent* event)
{
    emit mousePressed(event->button());
    event->accept();
}
