// What a copy of the program meets in a folder other users write too: a link planted where its
// marker, its lock, its settings or its log go. Each row plants one and checks that nothing is
// written through it unless the settings file's link and target share an owner. The rows with
// another owner need root (to give a file away) and skip otherwise.
#include "DatabaseFixture.h"
#include "Log.h"
#include "OrvixReg.h"
#include "TriggerMarker.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Reads the whole file as bytes and follows a link to its target. A file that cannot be opened
// gives an empty string, not an error.
std::string Read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

constexpr uid_t OtherUser = 65534; // nobody

enum class Place { Marker, MarkerLock, MachineSettings, MachineSettingsLock, WeeklyLog };
enum class Owner { Same, Other };

struct LinkCase {
    const char* name;
    Place place;
    Owner linkedFileOwner; // the file the link points to: the link's owner, or another user
    bool writtenThrough;   // false: refused, with a message that names the link
};

// GoogleTest finds this by argument type and prints the case's name in messages; without it the
// struct would be shown as raw bytes.
void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

// Only the settings file may be written through a link, and only when link and target have the
// same owner. The marker and both lock files are refused even for the same owner.
const LinkCase LinkCases[] = {
    {"MarkerIsRefused", Place::Marker, Owner::Same, false},
    {"MarkerToAnotherUsersFileIsRefused", Place::Marker, Owner::Other, false},
    {"MarkerLockIsRefused", Place::MarkerLock, Owner::Other, false},
    {"SettingsOfTheLinksOwnerAreWrittenThrough", Place::MachineSettings, Owner::Same, true},
    {"SettingsOfAnotherUserAreRefused", Place::MachineSettings, Owner::Other, false},
    {"SettingsLockIsRefused", Place::MachineSettingsLock, Owner::Same, false},
    {"WeeklyLogIsNotWrittenThrough", Place::WeeklyLog, Owner::Other, false},
};

class SharedFolderLink : public ::testing::TestWithParam<LinkCase> {
protected:
    // Sends the settings and the log into the test's own folder. Nothing here asks for the test
    // parameter, which matters because a TEST_F below uses this fixture too and has none.
    void SetUp() override
    {
        if (const char* old = std::getenv("MERIDEL_REGISTRY_DIR"))
            oldRegistry_ = old;
        setenv("MERIDEL_REGISTRY_DIR", folder_.path().c_str(), 1);
        SetLogExecutablePath((folder_.path() / "Meridel2020").string());
    }
    void TearDown() override
    {
        // The log is stopped before its path is reset, so it is no longer running when the path
        // changes.
        StopLog();
        SetLogExecutablePath({});
        if (oldRegistry_)
            setenv("MERIDEL_REGISTRY_DIR", oldRegistry_->c_str(), 1);
        else
            unsetenv("MERIDEL_REGISTRY_DIR");
    }

    // The marker's path comes from the marker object, and the log's name depends on the executable
    // path set in SetUp, so both are asked for at run time and not spelled out here.
    fs::path PlaceOf(Place place, const TriggerMarker& marker) const
    {
        switch (place) {
        case Place::Marker: return marker.Path();
        case Place::MarkerLock: return marker.Path() + ".lock";
        case Place::MachineSettings: return folder_.path() / "machine.reg";
        case Place::MachineSettingsLock: return folder_.path() / "machine.reg.lock";
        case Place::WeeklyLog: return weeklyLogFileName();
        }
        return {};
    }

    TempFolder folder_;
    std::optional<std::string> oldRegistry_;
};

TEST_P(SharedFolderLink, NothingIsWrittenThroughALinkOfAnotherOwner)
{
    const LinkCase& c = GetParam();
    // Checked before anything is planted, since chown to another user would fail without root.
    if (c.linkedFileOwner == Owner::Other && ::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    const TriggerMarker marker(folder_.path().string());
    const fs::path link = PlaceOf(c.place, marker);
    const fs::path target = folder_.path() / "elsewhere" / "someones-file";
    fs::create_directories(target.parent_path());
    // The settings file is read before it is changed, so its target has to begin as a valid, empty
    // registry file for the row that is written through. For the other places any text will do, as
    // it must come out unchanged.
    const std::string before = c.place == Place::MachineSettings ? "Windows Registry Editor Version 5.00\r\n\r\n"
                                                                 : "someone's own words\n";
    // The unnamed stream closes at the end of the statement, so the text is on disk before the
    // owner changes and the link is made.
    std::ofstream(target, std::ios::binary) << before;
    if (c.linkedFileOwner == Owner::Other) {
        ASSERT_EQ(::chown(target.c_str(), OtherUser, OtherUser), 0);
    }
    fs::create_directories(link.parent_path());
    // The link belongs to the user running the test. In the rows with another owner that is root,
    // while the target belongs to OtherUser.
    fs::create_symlink(target, link);

    std::string refusal;
    // Runs one write and keeps the message of any exception. The refusal stays empty when the
    // write goes through, which the written-through row checks.
    const auto attempt = [&](const std::function<void()>& write) {
        try {
            write();
        } catch (const std::exception& error) {
            refusal = error.what();
        }
    };
    switch (c.place) {
    case Place::Marker:
    case Place::MarkerLock:
        attempt([&] { marker.Write("localhost:/srv/site.fdb"); });
        break;
    case Place::MachineSettings:
    case Place::MachineSettingsLock:
        // The object is made inside the attempt, so a refusal by its constructor would be caught
        // as well as one by the write. The settings row and the lock row make the same call and
        // differ only in which path holds the link.
        attempt([&] { TOrvixReg().WriteString("Database", "DefaultDatabase", "SITE", 0); });
        break;
    case Place::WeeklyLog:
        StartLog();
        // Called outside attempt because the log is expected not to throw: a refused line must not
        // stop the program. That is also why no message is looked for in the log's row further
        // down.
        globalLog->logMessage("a line for the log");
        break;
    }

    // A writer that builds a new file and renames it over the old one would leave the target alone
    // yet put a plain file in place of the link. This check tells that apart from a refusal.
    EXPECT_TRUE(fs::is_symlink(link)) << "the link itself was replaced";
    if (c.writtenThrough) {
        EXPECT_EQ(refusal, "");
        EXPECT_NE(Read(target).find("\"DefaultDatabase\"=\"SITE\""), std::string::npos) << Read(target);
        return;
    }
    EXPECT_EQ(Read(target), before) << "written through the link";
    if (c.place != Place::WeeklyLog) {
        EXPECT_NE(refusal.find(link.string()), std::string::npos) << "the message names the link: " << refusal;
    }
}

// Lines the log cannot take are not lost without a word: they go to stderr, the reason once, and the
// next line the file takes says how many there were.
TEST_F(SharedFolderLink, LostLogLinesAreToldOnStderrAndInTheNextLineWritten)
{
    StartLog();
    const fs::path log = weeklyLogFileName();
    // Whatever StartLog may have put there has to go first, because a link cannot be made over an
    // existing file. Removing a file that is not there is no error.
    fs::remove(log);
    fs::create_symlink(folder_.path() / "nowhere", log);

    ::testing::internal::CaptureStderr();
    globalLog->logMessage("first lost line");
    globalLog->logMessage("second lost line");
    const std::string stderrText = ::testing::internal::GetCapturedStderr();
    // Removes the link, not what it points to, so the next line can go to a new plain file.
    fs::remove(log);
    globalLog->logMessage("the line after");

    EXPECT_NE(stderrText.find("first lost line"), std::string::npos) << stderrText;
    EXPECT_NE(stderrText.find("second lost line"), std::string::npos) << stderrText;
    const auto reason = stderrText.find("cannot be written to the log: " + log.string() + " is a symbolic link");
    EXPECT_NE(reason, std::string::npos) << stderrText;
    // The search starts one character after the first match, so any second match means that the
    // reason was given again for the second line.
    EXPECT_EQ(stderrText.find("cannot be written to the log", reason + 1), std::string::npos) << "told once: " << stderrText;
    const std::string written = Read(log);
    const auto note = written.find("2 line(s) could not be written to the log");
    ASSERT_NE(note, std::string::npos) << written;
    EXPECT_NE(written.find("symbolic link", note), std::string::npos) << "the note says why: " << written;
    // The note must come before the line that was written after the gap, so the log shows where
    // lines are missing.
    EXPECT_GT(written.find("the line after"), note) << written;
    ::testing::internal::CaptureStderr();
    globalLog->logMessage("one more");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // Looks only at what follows the note's own line, from the line break after it. The position
    // found in the earlier text still fits because the log has only been added to since then.
    EXPECT_EQ(Read(log).find("could not be written", written.find('\n', note)), std::string::npos)
        << "noted once: " << Read(log);
}

// The row names become test names under the prefix Cases, so they must be unique and hold only
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases, SharedFolderLink, ::testing::ValuesIn(LinkCases),
                         [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

} // namespace
