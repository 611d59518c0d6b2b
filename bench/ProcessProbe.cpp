/*
 * Measures a child process from outside, through the kernel's text files under /proc. The child is
 * spawned with its output discarded, then its CPU ticks are polled until they stop growing. Its
 * memory peak is read while it still lives, and after that it is ended and reaped. A child that
 * exits early or does not settle in time becomes an exception.
 */
#include "ProcessProbe.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// utime + stime in clock ticks; -1 once the process is gone.
long CpuTicks(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(in, text))
        return -1;
    // The command name may hold spaces; the fields after it are plain.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    // The cut text begins at field 3 of the stat line, so i starts at 3 and matches the kernel's
    // numbering: 14 is utime, 15 is stime.
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stol(field);
        if (i == 15)
            stime = std::stol(field);
    }
    return utime + stime;
}

long StatusKiB(pid_t pid, const std::string& key)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    // The colon keeps a key from matching a longer name, and stol stops at the unit: "VmHWM:
    // 51200 kB" gives 51200.
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + ":", 0) == 0)
            return std::stol(line.substr(key.size() + 1));
    return 0;
}

} // namespace

ProgramPeak RunProgramUntilIdle(const std::filesystem::path& program, const std::filesystem::path& registryFolder)
{
    using namespace std::chrono;
    const auto started = steady_clock::now();
    // Spawned rather than forked: a fork would run the fork handlers of the database engine loaded here.
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("MERIDEL_REGISTRY_DIR=", 0) != 0 && entry.rfind("QT_QPA_PLATFORM=", 0) != 0)
            environment.push_back(entry);
    }
    environment.push_back("MERIDEL_REGISTRY_DIR=" + registryFolder.string());
    environment.push_back("QT_QPA_PLATFORM=offscreen");
    // Points into the strings above, so it is filled only once that list is complete: a later
    // push_back could move them.
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string path = program.string();
    char* argv[] = {path.data(), nullptr};
    // Its output is the offscreen platform's notes; the figure is its memory.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, path.c_str(), &quiet, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0)
        throw std::runtime_error("cannot start " + path);

    ProgramPeak peak;
    const auto settled = milliseconds(2000);
    long lastTicks = CpuTicks(pid);
    auto lastChange = steady_clock::now();
    for (;;) {
        std::this_thread::sleep_for(milliseconds(100));
        const long ticks = CpuTicks(pid);
        int status = 0;
        // An exited child keeps its stat file until it is reaped, so its ticks alone would look
        // idle; waitpid notices the exit.
        if (ticks < 0 || waitpid(pid, &status, WNOHANG) == pid)
            throw std::runtime_error(program.string() + " ended before it was measured (" +
                                     (WIFEXITED(status) ? "exit code " + std::to_string(WEXITSTATUS(status))
                                                        : "signal " + std::to_string(WTERMSIG(status))) + ")");
        // A tick or two while idle is the event loop's housekeeping, not work.
        if (ticks - lastTicks > 2) {
            // The baseline moves only here, so slow growth adds up: one tick per poll passes the
            // limit at the third.
            lastTicks = ticks;
            lastChange = steady_clock::now();
        } else if (steady_clock::now() - lastChange >= settled) {
            break;
        }
        if (steady_clock::now() - started > minutes(10)) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            throw std::runtime_error(program.string() + " did not settle within ten minutes");
        }
    }
    // Must come before the kill: an ended process has no memory lines in its status, and StatusKiB
    // would return 0.
    peak.vmHwmKiB = StatusKiB(pid, "VmHWM");
    peak.secondsToIdle = duration<double>(lastChange - started).count();
    kill(pid, SIGTERM);
    for (int i = 0; i < 50 && waitpid(pid, nullptr, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(milliseconds(100));
    // If the loop above already reaped the child, waitpid gives -1 here, not 0, and the forced
    // kill is skipped.
    if (waitpid(pid, nullptr, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    return peak;
}
