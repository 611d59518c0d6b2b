/*
 * Replaces the message windows with text on a stream. Questions are printed and answered Yes,
 * while the three kinds of message share Tell, which stores them for the report and prints them.
 */
#include "HeadlessDialogs.h"

std::string PlainLineEnds(const std::string& text)
{
    std::string plain;
    for (const char ch : text)
        if (ch != '\r')
            plain += ch;
    return plain;
}

int HeadlessDialogs::AskYesNo(const std::string& message, const std::string&)
{
    if (beforeWriting_)
        beforeWriting_();
    // Questions are counted but not kept among the messages; the undo command reads the count to
    // tell whether its run got that far.
    ++questions_;
    err_ << PlainLineEnds(message) << "\nYes (--yes)\n";
    return mrYes;
}

int HeadlessDialogs::ShowInfo(const std::string& message, const std::string&) { return Tell("info", "", message); }
int HeadlessDialogs::ShowError(const std::string& message, const std::string&) { return Tell("error", "Error: ", message); }
int HeadlessDialogs::ShowWarning(const std::string& message, const std::string&)
{
    return Tell("warning", "Warning: ", message);
}

std::string HeadlessDialogs::AllMessages() const
{
    std::string all;
    for (const std::string& message : messages_)
        all += (all.empty() ? "" : "\n\n") + message;
    return all;
}

int HeadlessDialogs::Tell(const char* kind, const char* prefix, const std::string& message)
{
    // kinds_ and messages_ grow together, so one index describes the same message in both.
    kinds_.push_back(kind);
    if (beforeWriting_)
        beforeWriting_();
    messages_.push_back(PlainLineEnds(message));
    err_ << prefix << messages_.back() << "\n";
    return mrOk;
}
