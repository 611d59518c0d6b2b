#pragma once
// How the program asks and tells the operator. The window supplies the real dialogs; tests supply
// scripted answers. Results are the standard modal results.
#include <string>

inline constexpr int mrOk = 1;
inline constexpr int mrYes = 6;
inline constexpr int mrNo = 7;

class IDialogs {
public:
    virtual ~IDialogs() = default;
    virtual int AskYesNo(const std::string& message, const std::string& caption) = 0;
    virtual int ShowInfo(const std::string& message, const std::string& caption) = 0;
    virtual int ShowError(const std::string& message, const std::string& caption) = 0;
    virtual int ShowWarning(const std::string& message, const std::string& caption) = 0;
};
