#pragma once
// The dialogs the changeover workflow asks for, shown as the program's own message dialogs.
#include "Dialogs.h"

class QtDialogs : public IDialogs {
public:
    int AskYesNo(const std::string& message, const std::string& caption) override;
    int ShowInfo(const std::string& message, const std::string& caption) override;
    int ShowError(const std::string& message, const std::string& caption) override;
    int ShowWarning(const std::string& message, const std::string& caption) override;
};
