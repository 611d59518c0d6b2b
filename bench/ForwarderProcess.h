#pragma once
// The latency forwarder (LatencyForwarder.cpp) as a child of the benchmark: a network between the
// program and the local Firebird server with a set delay each way.
#include <filesystem>
#include <string>

#include <sys/types.h>

class ForwarderProcess {
public:
    // Starts the forwarder towards 127.0.0.1:<targetPort> and waits for the port it listens on.
    ForwarderProcess(const std::string& program, int targetPort, int delayMicroseconds);
    // Closing its input ends it; waits for it.
    ~ForwarderProcess();
    ForwarderProcess(const ForwarderProcess&) = delete;
    ForwarderProcess& operator=(const ForwarderProcess&) = delete;

    int Port() const { return port_; }
    // A database address that goes through the forwarder: "127.0.0.1/<port>:<file>".
    std::string Address(const std::filesystem::path& database) const;

private:
    void Stop();

    pid_t pid_ = -1;
    int input_ = -1; // our end of its standard input
    int port_ = 0;
};
