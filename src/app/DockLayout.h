#pragma once
// Edge docking as the window's design describes it: each child is docked to the top, bottom,
// left or right of what is left of its parent, or fills the rest, with its own outer margins.
// Children are placed in the order they were added.
#include <QLayout>
#include <QMargins>
#include <vector>

enum class Dock { Top, Bottom, Left, Right, Fill };

class DockLayout : public QLayout {
public:
    explicit DockLayout(QWidget* parent);
    ~DockLayout() override;

    // `extent` is the height for Top/Bottom and the width for Left/Right; Fill ignores it.
    void addDocked(QWidget* widget, Dock dock, int extent = 0, QMargins margins = {});
    void setExtent(QWidget* widget, int extent);
    int extent(QWidget* widget) const;

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    struct Entry {
        QLayoutItem* item;
        Dock dock;
        int extent;
        QMargins margins;
    };
    Entry* find(QWidget* widget);
    const Entry* find(QWidget* widget) const;

    std::vector<Entry> entries_;
};
