#pragma once
// --undo --yes: undo of one run from its journal without the window, for journals fetched from an
// estate and sent back site by site. The same undo as the window's: it checks the journal is this
// database's, backs up, and puts back only rows that still hold the run's code.
#include "HeadlessSession.h"

#include <string>

class UndoCommand {
public:
    struct Options {
        std::string journal;
        HeadlessOptions headless;
    };

    explicit UndoCommand(Options options) : options_(std::move(options)) {}
    int Run();

private:
    Options options_;
};
