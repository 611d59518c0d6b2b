#pragma once
// Another program on the database: an isql session through the server, whose open transaction
// holds what it did (an updated row, a reserved table, a switched trigger) until it is told to end.
#include "ChildProcess.h"

#include <memory>
#include <string>

class IsqlSession {
public:
    explicit IsqlSession(const std::string& database); // "localhost:/path"; the test credentials
    ~IsqlSession(); // rolls back and quits

    // Runs the statements (each ending in ";") and waits until isql has done them; its output.
    std::string Run(const std::string& statements);
    pid_t Pid() const { return process_->Pid(); }

private:
    std::unique_ptr<ChildProcess> process_;
    int batches_ = 0;
};
