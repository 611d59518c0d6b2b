/*
 * Passes each request on to the free function of the same name, converting the texts from UTF-8 to
 * QString and returning the answer unchanged.
 */
#include "QtDialogs.h"

#include "AdvDialogs.h"

namespace {
QString q(const std::string& text)
{
    return QString::fromStdString(text);
}
} // namespace

int QtDialogs::AskYesNo(const std::string& message, const std::string& caption)
{
    // The :: is needed: without it the lookup would stop at this member.
    return ::AskYesNo(q(message), q(caption));
}

int QtDialogs::ShowInfo(const std::string& message, const std::string& caption)
{
    return ::ShowInfo(q(message), q(caption));
}

int QtDialogs::ShowError(const std::string& message, const std::string& caption)
{
    return ::ShowError(q(message), q(caption));
}

int QtDialogs::ShowWarning(const std::string& message, const std::string& caption)
{
    return ::ShowWarning(q(message), q(caption));
}
