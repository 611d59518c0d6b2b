#pragma once
// What loading and the changeover run tell the operator while they work: the step, how far it
// is, and whether Cancel may still end it. The window shows it in a small progress window; tests
// and helper programs print or ignore it. Calls come often (every few rows): an implementation
// decides itself when to repaint.
#include <cstdint>
#include <string>

class IProgress {
public:
    virtual ~IProgress() = default;
    // `text`: the step ("Backing up"), with `done` of `total` when the step counts its work
    // (total 0: it does not). `cancellable`: the operator may still end the run with nothing changed.
    virtual void Show(const std::string& text, std::int64_t done, std::int64_t total, bool cancellable) = 0;
    // The operator pressed Cancel while a cancellable step was shown.
    virtual bool CancelRequested() const = 0;
};

// Shows nothing and is never cancelled.
class NoProgress : public IProgress {
public:
    void Show(const std::string&, std::int64_t, std::int64_t, bool) override {}
    bool CancelRequested() const override { return false; }
};

// "Moving products 12,000 of 300,000"; the text alone when the step counts nothing.
std::string ProgressText(const std::string& text, std::int64_t done, std::int64_t total);
