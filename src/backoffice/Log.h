#pragma once
// The weekly log (beside the executable, or in the package's log folder: SharedFolders.h), and the
// filtered entry point the rest of the program uses.
#include "LocalClock.h"

#include <string>

class CLog {
public:
    CLog();   // makes sure this week's file exists; a second log object is refused (LogAbort)
    ~CLog();
    CLog(const CLog&) = delete;
    CLog& operator=(const CLog&) = delete;

    // Never fails its caller. A line the file does not take goes to stderr, the first with the
    // reason, and the next line the file takes is preceded by a note of how many were lost.
    void logMessage(const std::string& text);

private:
    int lostLines_ = 0;
    std::string lostSince_;
    std::string lostWhy_;
};

// Thrown, without a message, when a second log object is made.
struct LogAbort {};

extern CLog* globalLog;

// Writes when every bit of `level` is in the "DebugLevel" mask (level 0 always); to the weekly
// file when `fileName` is empty, else to that debug file.
bool debugLog(const std::string& text, int level, const std::string& fileName);
int readDebugLevel();
std::string debugLogFileName(const std::string& name);

// Process start and shutdown: create the one log object, and destroy it again.
void StartLog();
void StopLog();

// The path of this week's log file; creates the "logs" folder beside the executable when it is missing.
std::string weeklyLogFileName();

// For tests: a fixed clock and a stand-in executable path (empty restores the real ones).
void SetLogClock(LocalClock clock);
void SetLogExecutablePath(std::string path);
