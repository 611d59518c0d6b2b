#pragma once
// The window and dialogs are laid out for "Segoe UI". Where it is missing, a stand-in with the
// same line height at 13 px is put in its place, so layouts come out alike on every machine.
#include <QFont>
#include <QString>

inline constexpr const char* DesignFontFamily = "Segoe UI";

// Registers the stand-in when the design font is not installed and makes the design font at
// 13 px the application's font. Returns the family actually used.
QString InstallUiFont();

QFont DesignFont(int pixelHeight);
