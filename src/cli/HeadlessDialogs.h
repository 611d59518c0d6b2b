#pragma once
// The program's questions and messages without a window: every message goes to stderr and is kept
// for the report; the question is answered Yes, since the operator said so with --yes.
#include "Dialogs.h"

#include <functional>
#include <ostream>
#include <string>
#include <vector>

class HeadlessDialogs : public IDialogs {
public:
    // `beforeWriting`: called before each message, to end a progress bar's line.
    explicit HeadlessDialogs(std::ostream& err, std::function<void()> beforeWriting = {})
        : err_(err), beforeWriting_(std::move(beforeWriting))
    {
    }

    int AskYesNo(const std::string& message, const std::string& caption) override;
    int ShowInfo(const std::string& message, const std::string& caption) override;
    int ShowError(const std::string& message, const std::string& caption) override;
    int ShowWarning(const std::string& message, const std::string& caption) override;

    // What an operator would have read, in order (questions apart), with plain line ends.
    const std::vector<std::string>& Messages() const { return messages_; }
    // They all, one after the other.
    std::string AllMessages() const;
    int Questions() const { return questions_; }
    // "info", "warning" or "error" of each message, in order.
    const std::vector<std::string>& Kinds() const { return kinds_; }

private:
    int Tell(const char* kind, const char* prefix, const std::string& message);

    std::ostream& err_;
    std::function<void()> beforeWriting_;
    std::vector<std::string> messages_;
    std::vector<std::string> kinds_;
    int questions_ = 0;
};

// "\r\n" as "\n".
std::string PlainLineEnds(const std::string& text);
