#pragma once
// The visual theme "Carbon", carried in the program as a resource folder holding a style sheet
// and a palette description.
#include <QColor>
#include <QString>

inline constexpr const char* CarbonResource = ":/Carbon";

// Applies the theme found in `resourceDir`. On failure nothing is changed and `error` says why.
bool ApplyTheme(const QString& resourceDir, QString& error);

// Start-up: applies the theme, or shows an error box and goes on with the default look.
bool ApplyThemeOrReport(const QString& resourceDir = QString::fromLatin1(CarbonResource));

// The theme's colour for button faces (the product grid's active row takes it).
QColor ThemeButtonFace();
