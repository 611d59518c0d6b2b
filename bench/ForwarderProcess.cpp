/*
 * Runs a forwarder program as a child process for as long as the object lives. The constructor
 * connects two pipes to the child's standard input and output and reads the listening port from
 * its first line, which Address then puts into a Firebird connection string. Stop closes the
 * child's input and waits for it to exit.
 */
#include "ForwarderProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

extern char** environ;

ForwarderProcess::ForwarderProcess(const std::string& program, int targetPort, int delayMicroseconds)
{
    // Close-on-exec: a second forwarder started later must not inherit this one's input, or
    // closing it here would never end this one.
    int toChild[2], fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make a pipe for the forwarder");
    if (pipe2(fromChild, O_CLOEXEC) != 0) {
        close(toChild[0]);
        close(toChild[1]);
        throw std::runtime_error("cannot make a pipe for the forwarder");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicates do not inherit close-on-exec, so the child keeps these two ends while the
    // originals close.
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, toChild[1]);
    posix_spawn_file_actions_addclose(&actions, fromChild[0]);
    std::vector<std::string> args = {program, std::to_string(targetPort), std::to_string(delayMicroseconds)};
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    // If the parent kept this end open, the read below would never see the end of the output when
    // the child exits without a line.
    close(fromChild[1]);
    input_ = toChild[1];
    if (spawned != 0) {
        // After a failed spawn the id is unspecified, and Stop must not wait on it.
        pid_ = -1;
        close(input_);
        close(fromChild[0]);
        throw std::runtime_error("cannot start " + program);
    }
    std::string line;
    char c = 0;
    while (read(fromChild[0], &c, 1) == 1 && c != '\n')
        line += c;
    close(fromChild[0]);
    port_ = line.empty() ? 0 : std::stoi(line);
    if (port_ <= 0) {
        // A constructor that throws gets no destructor call, so the child is ended here.
        Stop();
        throw std::runtime_error(program + " did not say which port it listens on");
    }
}

ForwarderProcess::~ForwarderProcess() { Stop(); }

// The input is closed before the wait, since that is what ends the child. Resetting both members
// makes a second call do nothing.
void ForwarderProcess::Stop()
{
    if (input_ >= 0) {
        close(input_);
        input_ = -1;
    }
    if (pid_ > 0) {
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }
}

std::string ForwarderProcess::Address(const std::filesystem::path& database) const
{
    return "127.0.0.1/" + std::to_string(port_) + ":" + database.string();
}
