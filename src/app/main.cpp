// Start-up: the shared units' one-time work, the application object, the theme, the title, the
// main window and the message loop; then the shared units' shutdown in reverse order.
#include "Application.h"
#include "DatabaseActions.h"
#include "DisplayCheck.h"
#include "Log.h"
#include "ProgramFolder.h"
#include "TerminationSignals.h"
#include "TfmMain.h"
#include "Theme.h"
#include "UiFont.h"

#include <cstdio>

int main(int argc, char* argv[])
{
    BlockTerminationSignals();
    if (const std::string why = MissingDisplayMessage(); !why.empty()) {
        std::fputs(why.c_str(), stderr);
        return 1;
    }
    InitProgramFolder();
    StartLog();
    int exitCode = 0;
    {
        Application app(argc, argv);
        InstallUiFont();
        ApplyThemeOrReport();
        TfmMain fmMain(std::make_unique<DatabaseActions>());
        CloseWindowsOnTerminationSignals(&app);
        fmMain.show();
        exitCode = Application::exec();
    }
    StopLog();
    return exitCode;
}
