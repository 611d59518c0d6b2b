/*
 * Reads a style sheet and a palette text from a folder, builds the Fusion style with that palette
 * and installs all three in the application. Everything that can fail comes before the first
 * change to the application, so a failure leaves its look as it was.
 */
#include "Theme.h"

#include "Application.h"

#include <QFile>
#include <QMetaEnum>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QTextStream>

// Outside any namespace, as the resource's init function is global. The resource lives in a
// static library; naming it keeps the linker from dropping it.
static void initResources()
{
    Q_INIT_RESOURCE(Carbon);
}

namespace {
bool readText(const QString& path, QString& text, QString& error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        error = QStringLiteral("Cannot read %1").arg(path);
        return false;
    }
    text = QString::fromUtf8(file.readAll());
    return true;
}

// Reads one "Role = colour" per line, with Qt's own role names: "Button = #202020" sets
// QPalette::Button in all colour groups. Blank lines and lines starting with # are skipped but
// counted, so the number in an error matches the file. The first bad line stops the reading with
// earlier colours already set in `palette`, so callers should pass a copy.
bool parsePalette(const QString& text, QPalette& palette, QString& error)
{
    const QMetaEnum roles = QMetaEnum::fromType<QPalette::ColorRole>();
    int lineNumber = 0;
    int set = 0;
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        ++lineNumber;
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        bool known = false;
        // `eq > 0` turns away both a line without "=" (-1) and one with nothing before it (0).
        const int role = eq > 0 ? roles.keyToValue(line.left(eq).trimmed().toLatin1().constData(), &known) : -1;
        const QColor colour = QColor::fromString(eq > 0 ? line.mid(eq + 1).trimmed() : QString());
        if (!known || !colour.isValid()) {
            error = QStringLiteral("Palette line %1 is not understood: %2").arg(lineNumber).arg(line);
            return false;
        }
        palette.setColor(static_cast<QPalette::ColorRole>(role), colour);
        ++set;
    }
    // A file of nothing but comments would otherwise pass as a valid theme.
    if (set == 0) {
        error = QStringLiteral("The palette names no colour");
        return false;
    }
    return true;
}
} // namespace

bool ApplyTheme(const QString& resourceDir, QString& error)
{
    initResources();
    QString styleSheet;
    QString paletteText;
    if (!readText(resourceDir + QStringLiteral("/Carbon.qss"), styleSheet, error) ||
        !readText(resourceDir + QStringLiteral("/Carbon.palette"), paletteText, error))
        return false;
    QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"));
    if (!style) {
        error = QStringLiteral("The base style is not available");
        return false;
    }
    // Roles the file does not name keep the base style's colours.
    QPalette palette = style->standardPalette();
    if (!parsePalette(paletteText, palette, error)) {
        // The style belongs to this function until setStyle takes it over, so only this early
        // return has to delete it.
        delete style;
        return false;
    }
    QApplication::setStyle(style);
    QApplication::setPalette(palette);
    qApp->setStyleSheet(styleSheet);
    return true;
}

bool ApplyThemeOrReport(const QString& resourceDir)
{
    QString error;
    if (ApplyTheme(resourceDir, error))
        return true;
    ReportError(QStringLiteral("Cannot apply the style \"Carbon\": %1").arg(error));
    return false;
}

QColor ThemeButtonFace()
{
    return QApplication::palette().color(QPalette::Active, QPalette::Button);
}
