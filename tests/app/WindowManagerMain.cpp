// The window-manager tests' application: on a virtual desktop with openbox, through the X11
// platform, as an operator's desktop shows the program. Without Xvfb or openbox the tests skip.
#include "Application.h"
#include "Theme.h"
#include "UiFont.h"
#include "VirtualDesktop.h"
#include "WindowManagerDesktop.h"

#include <gtest/gtest.h>
#include <memory>

namespace {
std::string whyNoDesktop;
}

const std::string& WhyNoDesktop()
{
    return whyNoDesktop;
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    std::unique_ptr<VirtualDesktop> desktop;
    if (!GTEST_FLAG_GET(list_tests)) {
        desktop = std::make_unique<VirtualDesktop>();
        whyNoDesktop = desktop->problem();
    } else {
        whyNoDesktop = "only listing the tests";
    }
    qputenv("QT_QPA_PLATFORM", whyNoDesktop.empty() ? "xcb" : "offscreen");
    Application app(argc, argv);
    InstallUiFont();
    ApplyThemeOrReport();
    return RUN_ALL_TESTS();
}
