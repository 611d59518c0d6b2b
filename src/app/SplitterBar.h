#pragma once
// `Splitter1`: a thin bar whose dragging changes the width of the panel docked left of it.
#include <QWidget>

class DockLayout;

class SplitterBar : public QWidget {
public:
    static constexpr int MinSize = 30;
    SplitterBar(const QString& objectName, QWidget* resized, DockLayout* layout, QWidget* parent);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* resized_;
    DockLayout* layout_;
    int pressX_ = -1;
    int startWidth_ = 0;
};
