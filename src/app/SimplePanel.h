#pragma once
// A plain coloured panel with an optional caption and an optional one-pixel raised frame; the
// window's bars, headings and backgrounds are all of this kind.
#include <QColor>
#include <QWidget>

class DockLayout;

class SimplePanel : public QWidget {
    Q_OBJECT
public:
    SimplePanel(const QString& objectName, QColor colour, QWidget* parent = nullptr);

    void setCaption(const QString& caption, Qt::Alignment alignment, const QFont& font, QColor textColour);
    QString caption() const { return caption_; }
    QColor colour() const { return colour_; }
    // The frame takes one pixel on each side; docked children are placed inside it.
    void setRaisedFrame(bool on);
    DockLayout* dock() const { return dock_; }

signals:
    void mousePressed(Qt::MouseButton button);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QColor colour_;
    QString caption_;
    Qt::Alignment alignment_ = Qt::AlignLeft;
    QColor textColour_;
    bool raised_ = false;
    DockLayout* dock_;
};
