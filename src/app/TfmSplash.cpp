/*
 * Builds a fixed-size window with one centred label and places it in the middle of the primary
 * screen; the caller shows it.
 */
#include "TfmSplash.h"

#include "UiFont.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

TfmSplash::TfmSplash() : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("fmSplash"));
    // The splash is a local variable in FormShow, so closing it must not make Qt delete it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFixedSize(463, 240);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Label1 = new QLabel(QStringLiteral("Loading Departments"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setFont(DesignFont(32));
    layout->addWidget(Label1);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}
