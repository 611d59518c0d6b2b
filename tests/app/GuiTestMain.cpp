// The tests' application: offscreen, on one 1920 x 1080 screen at 96 dpi whatever the machine,
// with the program's font and theme.
#include "Application.h"
#include "Theme.h"
#include "UiFont.h"

#include <QDir>
#include <QTemporaryFile>
#include <gmock/gmock.h>
#include <iostream>

int main(int argc, char** argv)
{
    ::testing::InitGoogleMock(&argc, argv);
    // One file per process: test processes run side by side.
    QTemporaryFile config(QDir::temp().filePath(QStringLiteral("meridel-screen-XXXXXX.json")));
    if (!config.open())
        return 2;
    config.write(R"({"screens":[{"name":"Test","x":0,"y":0,"width":1920,"height":1080,)"
                 R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})");
    config.flush();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName().toLocal8Bit());
    Application app(argc, argv);
    InstallUiFont();
    QString error;
    if (!ApplyTheme(QString::fromLatin1(CarbonResource), error)) {
        std::cerr << "theme: " << error.toStdString() << '\n';
        return 2;
    }
    return RUN_ALL_TESTS();
}
