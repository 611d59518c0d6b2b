#pragma once
// Inside a catch block: the text of the exception being handled.
#include <string>

std::string CurrentError();
