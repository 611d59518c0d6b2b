#pragma once
#include <string>

// Empty when a window can be shown here; otherwise a plain sentence saying why not and what to do.
std::string MissingDisplayMessage();
