#pragma once
// `il`: the three 16 x 16 pictures of the tree's state images and the grid's tick column.
#include <QPixmap>
#include <array>

class ImageList {
public:
    static constexpr int Size = 16;
    ImageList();
    // 0: placeholder (never shown), 1: empty box (not ticked), 2: ticked box.
    const QPixmap& image(int index) const;
    int count() const { return static_cast<int>(images_.size()); }

private:
    std::array<QPixmap, 3> images_;
};
