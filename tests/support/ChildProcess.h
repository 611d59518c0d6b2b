#pragma once
// A program the test starts beside itself (a second copy of the program, an isql session): its
// standard input to write to, its output (standard error too) read line by line with a time limit.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

class ChildProcess {
public:
    explicit ChildProcess(std::vector<std::string> argv);
    ~ChildProcess(); // kills and reaps it when it still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return pid_; }
    void Write(const std::string& text);
    // The next line of its output; nothing when none came in time or the output has ended.
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);
    // Lines up to and with the first that holds `text`; `found` says whether it came in time.
    std::vector<std::string> ReadUntil(const std::string& text, std::chrono::milliseconds timeout, bool* found = nullptr);
    void Kill(int signal);
    // Its wait status, once it has ended (waiting at most `timeout`); nothing when it still runs.
    std::optional<int> Wait(std::chrono::milliseconds timeout);

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string buffered_;
    bool ended_ = false;
    std::optional<int> status_;
};
