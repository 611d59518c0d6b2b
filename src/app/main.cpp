// Start-up: the shared units' one-time work, the application object, the theme, the title, the
// main window and the message loop; then the shared units' shutdown in reverse order.
#include "Application.h"
#include "DatabaseActions.h"
#include "Log.h"
#include "ProgramFolder.h"
#include "TfmMain.h"
#include "Theme.h"
#include "UiFont.h"

int main(int argc, char* argv[])
{
    InitProgramFolder();
    StartLog();
    int exitCode = 0;
    {
        Application app(argc, argv);
        InstallUiFont();
        ApplyThemeOrReport();
        TfmMain fmMain(std::make_unique<DatabaseActions>());
        fmMain.show();
        exitCode = Application::exec();
    }
    StopLog();
    return exitCode;
}
