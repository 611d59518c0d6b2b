/*
 * Starts a program with its standard streams on two pipes and talks to it under time limits. The
 * constructor spawns the child and keeps the parent's pipe ends; Write feeds its input, while
 * ReadLine collects output in a buffer and hands it out line by line, with ReadUntil built on top.
 * Wait stores the exit status once the child is reaped, and Kill and the destructor rely on that
 * stored status.
 */
#include "ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Returns the read end, then the write end. Close-on-exec keeps the original descriptors out of
// the child: if it inherited the write end of its own input, it would never see that input end.
std::pair<int, int> Pipe()
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make a pipe");
    return {ends[0], ends[1]};
}

} // namespace

ChildProcess::ChildProcess(std::vector<std::string> argv)
{
    const auto [childIn, parentIn] = Pipe();
    const auto [parentOut, childOut] = Pipe();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies made by dup2 do not carry close-on-exec, so 0, 1 and 2 survive into the new
    // program.
    posix_spawn_file_actions_adddup2(&actions, childIn, 0);
    posix_spawn_file_actions_adddup2(&actions, childOut, 1);
    posix_spawn_file_actions_adddup2(&actions, childOut, 2);
    std::vector<char*> args;
    for (std::string& arg : argv)
        args.push_back(arg.data());
    args.push_back(nullptr);
    // args[0] is used as a path, with no search through PATH. The pointers lead into the strings
    // of `argv`, which must stay alive and unmoved until this call returns.
    const int failed = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its copies of the child's ends; with childOut still open here, reading
    // would never reach the end of the output.
    close(childIn);
    close(childOut);
    input_ = parentIn;
    output_ = parentOut;
    if (failed) {
        close(input_);
        close(output_);
        throw std::runtime_error("cannot start " + argv[0]);
    }
    std::signal(SIGPIPE, SIG_IGN); // a child that has ended must not end the test with it
}

ChildProcess::~ChildProcess()
{
    if (!Wait(std::chrono::milliseconds(0))) {
        Kill(SIGKILL);
        Wait(std::chrono::seconds(10));
    }
    close(input_);
    close(output_);
}

void ChildProcess::Write(const std::string& text)
{
    // A pipe may take only part of the text at once, so the rest is sent in further rounds; an
    // error ends the writing silently.
    for (std::size_t written = 0; written < text.size();) {
        const ssize_t n = ::write(input_, text.data() + written, text.size() - written);
        if (n <= 0)
            return;
        written += static_cast<std::size_t>(n);
    }
}

std::optional<std::string> ChildProcess::ReadLine(std::chrono::milliseconds timeout)
{
    const auto until = Clock::now() + timeout;
    for (;;) {
        // Buffered lines come before the checks for end and time, so they are still delivered
        // after the child has ended or with a timeout of zero or less.
        if (const auto end = buffered_.find('\n'); end != std::string::npos) {
            std::string line = buffered_.substr(0, end);
            buffered_.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return line;
        }
        if (ended_)
            return std::nullopt;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0)
            return std::nullopt;
        pollfd ready{output_, POLLIN, 0};
        // A timeout or an interrupted poll goes round again, and the clock at the top decides
        // whether to give up.
        if (poll(&ready, 1, static_cast<int>(left)) <= 0)
            continue;
        char chunk[4096];
        const ssize_t n = ::read(output_, chunk, sizeof chunk);
        if (n > 0)
            buffered_.append(chunk, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            ended_ = true;
    }
}

std::vector<std::string> ChildProcess::ReadUntil(const std::string& text, std::chrono::milliseconds timeout, bool* found)
{
    // One deadline covers all the lines; each ReadLine gets only what is left of it.
    const auto until = Clock::now() + timeout;
    std::vector<std::string> lines;
    if (found)
        *found = false;
    while (const auto line = ReadLine(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()))) {
        lines.push_back(*line);
        if (line->find(text) != std::string::npos) {
            if (found)
                *found = true;
            break;
        }
    }
    return lines;
}

void ChildProcess::Kill(int signal)
{
    // Once reaped, the process number may belong to another process, so no signal is sent then.
    if (!status_)
        ::kill(pid_, signal);
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds timeout)
{
    const auto until = Clock::now() + timeout;
    // Polls every 5 ms without blocking. The child is checked before the clock, so a timeout of 0
    // still looks once.
    while (!status_) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = status;
            break;
        }
        if (Clock::now() >= until)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status_;
}
