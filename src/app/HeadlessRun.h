#pragma once
// Checks of an installed copy (scripts/package-check) run what an operator does first with no
// window and no one to answer: MERIDEL_HEADLESS_RUN=1 makes the program repair at start, load,
// tick the first department, press Proceed and answer Yes, through the same actions the window
// uses. Every message goes to standard output on one line ("<kind>: <text>"). Not an operator's
// option, so not on the command line.
#include <string>

bool HeadlessRunRequested();

// 0 when the run ended the program as a finished run does, 1 otherwise.
int RunHeadless(const std::string& markerFolder);
