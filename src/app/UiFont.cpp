#include "UiFont.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>

namespace {
// Closest line height to the design font's 17 px at 13 px first; the others are fallbacks.
const char* const standIns[] = {"Oxygen-Sans", "Open Sans", "DejaVu Sans"};
} // namespace

QFont DesignFont(int pixelHeight)
{
    QFont font(QString::fromLatin1(DesignFontFamily));
    font.setPixelSize(pixelHeight);
    return font;
}

QString InstallUiFont()
{
    const QStringList families = QFontDatabase::families();
    if (!families.contains(QString::fromLatin1(DesignFontFamily), Qt::CaseInsensitive)) {
        for (const char* standIn : standIns) {
            if (families.contains(QString::fromLatin1(standIn), Qt::CaseInsensitive)) {
                QFont::insertSubstitution(QString::fromLatin1(DesignFontFamily), QString::fromLatin1(standIn));
                break;
            }
        }
    }
    const QFont font = DesignFont(13);
    QApplication::setFont(font);
    // QFontInfo reports the font Qt resolved, not the one asked for.
    return QFontInfo(font).family();
}
