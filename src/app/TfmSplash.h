#pragma once
// The borderless window that covers the wait while the tree loads.
#include <QWidget>

class QLabel;

class TfmSplash : public QWidget {
public:
    TfmSplash();
    QLabel* Label1;
};
