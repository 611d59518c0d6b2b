#pragma once
// Running Firebird's own command-line tools from tests.
#include <string>

// The full path of a Firebird tool ("gbak", "isql-fb"), empty when it is not installed.
std::string FirebirdTool(const std::string& name);

// Runs a shell command; its standard output and error, and its exit status (-1: did not start).
std::string RunCommand(const std::string& command, int& exitCode);
