#pragma once
#include <string>

// Empty when the tests run on a virtual desktop with a window manager; else why they skip.
const std::string& WhyNoDesktop();
