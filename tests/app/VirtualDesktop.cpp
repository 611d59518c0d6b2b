/*
 * Gives the tests a private X server with a window manager, and points DISPLAY at it. The
 * constructor runs start(), which leaves a reason in problem_ instead of throwing, and then stops
 * whatever had been started. The order in start() matters: the server must report its number
 * before DISPLAY can be set, and the window manager and xprop inherit that variable.
 */
#include "VirtualDesktop.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The first element must be a full path, since execv() does not search PATH. The caller gets the
// process id even if the program cannot be run; the child then exits with 127.
pid_t Spawn(const std::vector<std::string>& command, int keepOpen = -1)
{
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    // The child: quiet, in its own process group so no terminal signal reaches it.
    setpgid(0, 0);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    // Inherited descriptors would otherwise stay open in the server or window manager for as long
    // as it runs.
    for (int fd = 3; fd < 256; ++fd)
        if (fd != keepOpen)
            close(fd);
    std::vector<char*> args;
    for (const std::string& part : command)
        args.push_back(const_cast<char*>(part.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    // Unlike exit(), this skips the exit handlers and buffered output copied from the parent.
    _exit(127);
}

// Reads the display number the server writes to `fd` once it accepts clients.
std::string ReadDisplayNumber(int fd, std::chrono::seconds timeout)
{
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        // Short waits let the deadline be checked about every 100 ms.
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        char c = 0;
        // Zero bytes means the server has gone and closed the pipe. Only a number ended by a
        // newline is returned, so a partial one is never used.
        if (read(fd, &c, 1) != 1)
            break;
        if (c == '\n')
            return number;
        number += c;
    }
    return {};
}

bool WindowManagerRunning(const std::string& xprop)
{
    const std::string command = xprop + " -root _NET_SUPPORTING_WM_CHECK 2>/dev/null";
    FILE* out = popen(command.c_str(), "r");
    if (!out)
        return false;
    std::string text;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, out))
        text += buffer;
    pclose(out);
    // xprop prints this text only if a window manager has set the property on the root window.
    return text.find("window id") != std::string::npos;
}

} // namespace

std::string FindOnPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "/usr/bin:/bin";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string folder = rest.substr(0, colon);
        rest = colon == std::string::npos ? std::string() : rest.substr(colon + 1);
        const std::string candidate = folder + "/" + program;
        if (!folder.empty() && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

VirtualDesktop::VirtualDesktop()
{
    start();
    if (!problem_.empty()) {
        stop(windowManager_);
        stop(server_);
    }
}

VirtualDesktop::~VirtualDesktop()
{
    stop(windowManager_);
    stop(server_);
}

void VirtualDesktop::start()
{
    std::string missing;
    for (const char* tool : {"Xvfb", "openbox", "xdotool", "xprop", "xwininfo"})
        if (FindOnPath(tool).empty())
            missing += std::string(missing.empty() ? "" : ", ") + tool;
    if (!missing.empty()) {
        problem_ = "not installed: " + missing + " (scripts/install-deps installs them)";
        return;
    }

    // The server picks a free display itself and says which, so tests running side by side never collide.
    int fds[2];
    if (pipe(fds) != 0) {
        problem_ = "cannot make a pipe";
        return;
    }
    server_ = Spawn({FindOnPath("Xvfb"), "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24",
                     "-nolisten", "tcp"},
                    fds[1]);
    // While this copy of the write end is open, a server that dies would not end the read, and the
    // full 20 seconds would pass.
    close(fds[1]);
    const std::string number = ReadDisplayNumber(fds[0], std::chrono::seconds(20));
    close(fds[0]);
    if (number.empty()) {
        problem_ = "Xvfb did not start";
        return;
    }
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);

    windowManager_ = Spawn({FindOnPath("openbox"), "--sm-disable"});
    const std::string xprop = FindOnPath("xprop");
    // Up to 200 pauses of 50 ms, so at least 10 seconds before giving up.
    for (int i = 0; i < 200 && !WindowManagerRunning(xprop); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!WindowManagerRunning(xprop))
        problem_ = "openbox did not start on " + display_;
}

void VirtualDesktop::stop(pid_t& pid)
{
    // kill() with 0 or -1 would signal a whole group of processes instead of one.
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 50; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            // Marks the child as reaped, so a second stop(), as from the destructor after a failed
            // start, does nothing.
            pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Reached after about 5 seconds; SIGKILL cannot be ignored, so the blocking wait can follow.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
}
