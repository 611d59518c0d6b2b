#pragma once
// A desktop of the tests' own: a virtual X server (Xvfb) on a display nobody uses, with a small
// window manager (openbox) on it. Both end with the object.
#include <string>
#include <sys/types.h>

class VirtualDesktop {
public:
    VirtualDesktop();
    ~VirtualDesktop();
    VirtualDesktop(const VirtualDesktop&) = delete;
    VirtualDesktop& operator=(const VirtualDesktop&) = delete;

    // Empty when the desktop is up; otherwise why not (a tool missing, say).
    const std::string& problem() const { return problem_; }
    // ":N", also put in DISPLAY for this process and what it starts.
    const std::string& display() const { return display_; }

private:
    void start();
    void stop(pid_t& pid);

    std::string problem_;
    std::string display_;
    pid_t server_ = -1;
    pid_t windowManager_ = -1;
};

// The full path of a program on PATH, or empty.
std::string FindOnPath(const std::string& program);
