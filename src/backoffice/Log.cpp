/*
 * Writes time-stamped lines to log files, filtered by a debug mask. debugLog checks the mask kept
 * in DebugLevels, then hands the text to the one global CLog or appends it to a named file itself.
 * StartLog has to run first: without the global object debugLog drops the text and still returns
 * true. The file name is worked out anew for each line, so a new week starts a new file
 * unprompted. Exceptions while logging are swallowed, so callers need no handling of their own.
 */
#include "Log.h"

#include "AnsiText.h"
#include "DebugLevelCache.h"
#include "IsoWeek.h"
#include "LocaleFormat.h"
#include "OrvixReg.h"
#include "PathHelpers.h"
#include "RegistryLayer.h"
#include "SharedFolders.h"
#include "TextHelpers.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

#ifndef _WIN32
#include "PlainFile.h"

#include <fcntl.h>
#include <unistd.h>
#endif

// Set by the CLog constructor, cleared by its destructor and deleted by StopLog; being non-null is
// what switches logging on.
CLog* globalLog = nullptr;

namespace {

// A function-local static is built on first use, so it is ready even for code running during
// static initialisation. An empty clock means system time.
LocalClock& ClockStorage()
{
    static LocalClock clock;
    return clock;
}

std::string& ExecutablePathStorage()
{
    static std::string path;
    return path;
}

std::tm Now()
{
    const LocalClock& clock = ClockStorage();
    return clock ? clock() : SystemLocalTime();
}

std::string ExecutablePath()
{
    const std::string& path = ExecutablePathStorage();
    return path.empty() ? GetExeFileName() : path;
}

std::string LogFolder() { return LogFolderFor(ExecutablePath()); }

#ifdef _WIN32
std::filesystem::path ToPath(const std::string& utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
#endif

// Appends `bytes` to the file, making it when missing; empty when that worked, else why not, naming
// the file. In the
// folder every operator writes, the file is a plain one or refused, never a link followed.
std::string AppendToFile(const std::string& path, const std::string& bytes)
{
#ifdef _WIN32
    std::ofstream out(ToPath(path), std::ios::binary | std::ios::app);
    if (!out)
        return "Cannot open " + path;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Forces buffered bytes out, so that a write error shows in the stream state tested next.
    out.flush();
    return out ? std::string() : "Cannot write " + path;
#else
    try {
        // With O_APPEND each write lands at the current end of the file, even when other processes
        // append to it too.
        FileDescriptor file = OpenPlainFile(path, O_WRONLY | O_APPEND | O_CREAT, FileModeIn(ExtractFilePath(path), 0644));
        // Closed by hand because some write errors are reported only at close; those must count as
        // a failure as well.
        if (file.get() < 0 || !WriteAll(file.get(), bytes) || ::close(file.release()) != 0)
            return "Cannot write " + path + ": " + std::strerror(errno);
        return {};
    } catch (const NotAPlainFile& refused) {
        return refused.what();
    }
#endif
}

std::string Stamp(const std::tm& now)
{
    const std::string sep = LocaleTimeSeparator();
    return TwoDigits(now.tm_year % 100) + "-" + TwoDigits(now.tm_mon + 1) + "-" + TwoDigits(now.tm_mday) + " " +
           TwoDigits(now.tm_hour) + sep + TwoDigits(now.tm_min) + sep + TwoDigits(now.tm_sec);
}

// Uses the week-numbering year, so 2021-01-01 goes into the file ending in _2020_53.log.
std::string WeeklyLogFileNameAt(const std::tm& now)
{
    const IsoWeek week = IsoWeekOf(now.tm_year + 1900, now.tm_mon + 1, now.tm_mday);
    return LogFolder() + ChangeFileExtToNothing(ExtractFileName(ExecutablePath())) + "_" +
           PadLeft(IntToText(week.year), 4, "0", false) + "_" + TwoDigits(week.week) + ".log";
}

// Continuation lines start under the first line's text, past "yy-mm-dd hh:nn:ss ".
std::string IndentContinuations(const std::string& text)
{
    const std::string indent = "\r\n" + std::string(18, ' ');
    std::string result;
    std::size_t start = 0;
    // `start` marks the first character not yet copied. Only the pair "\r\n" counts as a line
    // break; a lone "\n" passes through without indentation.
    for (std::size_t pos = text.find("\r\n"); pos != std::string::npos; pos = text.find("\r\n", start)) {
        result.append(text, start, pos - start);
        result += indent;
        start = pos + 2;
    }
    result.append(text, start, std::string::npos);
    return result;
}

// The stamp joins both registry roots, so a change under either one makes the kept mask stale.
DebugLevelCache& DebugLevels()
{
    static DebugLevelCache cache(
        readDebugLevel,
        [] {
            const std::string key = "SOFTWARE\\Kelvane\\Orvix\\Debug";
            return registry::ChangeStamp(registry::Root::LocalMachine, key) + "|" +
                   registry::ChangeStamp(registry::Root::CurrentUser, key);
        },
        [] { return std::chrono::steady_clock::now(); });
    return cache;
}

} // namespace

void SetLogClock(LocalClock clock) { ClockStorage() = std::move(clock); }

void SetLogExecutablePath(std::string path) { ExecutablePathStorage() = std::move(path); }

std::string weeklyLogFileName() { return WeeklyLogFileNameAt(Now()); }

CLog::CLog()
{
    try {
        (void)AppendToFile(weeklyLogFileName(), {});
    } catch (...) {
        // The file is made again by the first line; nothing to report here.
    }
    // Thrown before globalLog is touched, so the first object stays in charge.
    if (globalLog)
        throw LogAbort{};
    globalLog = this;
}

CLog::~CLog()
{
    // Only the global object can exist (the constructor refuses any other), so there is nothing
    // to refuse here; a destructor must not throw anyway.
    if (globalLog == this)
        globalLog = nullptr;
}

void CLog::logMessage(const std::string& text)
{
    try {
        // One reading serves both file name and stamp, so a line written as the week turns cannot
        // land in a file that contradicts its time.
        const std::tm now = Now();
        const std::string path = WeeklyLogFileNameAt(now);
        const std::string stamp = Stamp(now);
        const std::string line = stamp + " " + TrimControls(IndentContinuations(text));
        std::string bytes;
        // The notice about lost lines goes out in the same append as the new line, and the count
        // is reset only after that succeeds, so another failure keeps it.
        if (lostLines_ > 0)
            bytes = Utf8ToAnsi(stamp + " " + std::to_string(lostLines_) + " line(s) could not be written to the log since " +
                               lostSince_ + " (" + lostWhy_ + "); they went to the program's error output.\r\n");
        bytes += Utf8ToAnsi(line + "\r\n");
        const std::string failure = AppendToFile(path, bytes);
        if (failure.empty()) {
            lostLines_ = 0;
            return;
        }
        // Not dropped: the line goes to the error output, and the log says so once it can be written.
        if (lostLines_ == 0) {
            // Only the first failure of a run sets time and reason. After three failed lines, the
            // next success reports 3 lines lost since the first one's stamp.
            lostSince_ = stamp;
            lostWhy_ = failure;
            std::cerr << "Meridel2020: a line cannot be written to the log: " << lostWhy_
                      << "\nIts lines follow here until it can be written again.\n";
        }
        ++lostLines_;
        std::cerr << line << "\n" << std::flush;
    } catch (...) {
        // A failing caller would be worse than a line written nowhere.
    }
}

// The constructor registers the object in globalLog, so the result of `new` needs no keeping. If
// it throws, the program runs on without a log.
void StartLog()
{
    if (globalLog)
        return;
    try {
        new CLog();
    } catch (...) {
    }
}

// Does nothing to a log that was never started, as deleting null is allowed. Forgetting the mask
// makes the next start read the setting afresh.
void StopLog()
{
    delete globalLog;
    DebugLevels().Forget();
}

int readDebugLevel()
{
    TOrvixReg reg;
    return reg.ReadInteger("Debug", "DebugLevel", 0);
}

// A name containing "_" is taken as a finished file name. Otherwise the extension is dropped and
// year and week are added: "Import.txt" on 2024-03-05 gives Import_2024_10.log.
std::string debugLogFileName(const std::string& name)
{
    const std::string folder = LogFolder();
    if (name.find('_') != std::string::npos)
        return folder + name;
    const std::string base = name.empty() ? ExtractFileName(ExecutablePath()) : name;
    const std::tm now = Now();
    const IsoWeek week = IsoWeekOf(now.tm_year + 1900, now.tm_mon + 1, now.tm_mday);
    // The calendar year here, unlike the weekly file's week-numbering year.
    return folder + ChangeFileExtToNothing(base) + "_" + PadLeft(IntToText(now.tm_year + 1900), 4, "0", false) +
           "_" + TwoDigits(week.week) + ".log";
}

bool debugLog(const std::string& text, int level, const std::string& fileName)
{
    if (!globalLog)
        return true;
    try {
        const int mask = DebugLevels().Get();
        // Every bit of `level` must be set in the mask: with mask 5, level 4 passes but level 6
        // does not, as 5 & 6 is 4. Level 0 passes with any mask, and a filtered line counts as
        // success.
        if (level != 0 && (mask & level) != level)
            return true;
        if (fileName.empty()) {
            globalLog->logMessage(text);
            return true;
        }
        const std::string path = debugLogFileName(fileName);
        const std::tm now = Now();
        const std::string stamp = TwoDigits(now.tm_year % 100) + TwoDigits(now.tm_mon + 1) + TwoDigits(now.tm_mday) +
                                  " " + TwoDigits(now.tm_hour) + TwoDigits(now.tm_min) + TwoDigits(now.tm_sec);
        // Text with line breaks of its own starts below the stamp, so its first line begins in the
        // same column as the rest.
        const bool ownLine = text.find('\r') != std::string::npos;
        const std::string line = Utf8ToAnsi(stamp + ": " + (ownLine ? "\r\n" : "") + text + "\r\n");
        return AppendToFile(path, line).empty();
    } catch (...) {
        return false;
    }
}
