/*
 * Runs the log against a scratch registry, a temporary folder and a clock that stands still, so
 * file names and time stamps are known in advance. LogTest sets these up and starts the log. The
 * tests built on it write through globalLog->logMessage(), which fills the weekly file, or through
 * debugLog(), which holds the level against the DebugLevel setting and writes to the weekly file
 * or to a named one. They then look at the files themselves. Week numbering and character
 * conversion are also tested on their own, without the fixture.
 */
#include "AnsiText.h"
#include "IsoWeek.h"
#include "Log.h"
#include "OrvixReg.h"
#include "RegistryTestSupport.h"
#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace {

// 1 October 2021, a Friday in ISO week 39.
const std::tm Changeover = LocalTimeOf(2021, 10, 1, 9, 30, 15);
// Changeover as the weekly file shows it, with the blank that parts it from the message: 18
// characters, the width by which continuation lines are indented.
const std::string Stamp = "21-10-01 09:30:15 ";

class LogTest : public regtest::ScratchRegistry {
protected:
    void SetUp() override
    {
        ScratchRegistry::SetUp();
        // The base class may skip the test in its own SetUp; returning here keeps the log from
        // being started for a test that will not run.
        if (IsSkipped())
            return;
        // Path and clock come before StartLog(), which already creates the weekly file and needs
        // both for its folder and name.
        SetLogExecutablePath(folder / "bin/Meridel2020.exe");
        useClock(Changeover);
        // Only one log object may exist at a time, so one that is still there has to go before a
        // new one starts.
        StopLog();
        StartLog();
    }
    void TearDown() override
    {
        // The log is stopped while its folder still exists: the folder member is removed only
        // after TearDown, when the fixture is destroyed.
        StopLog();
        SetLogClock({});
        SetLogExecutablePath({});
        ScratchRegistry::TearDown();
    }
    void useClock(std::tm now)
    {
        // The time is captured by value, so the clock gives the same moment at each call and does
        // not depend on the argument's lifetime.
        SetLogClock([now] { return now; });
    }
    void setMask(int mask)
    {
        TOrvixReg reg;
        reg.WriteInteger("Debug", "DebugLevel", mask);
    }
    fs::path logs() const { return folder.path() / "bin" / "logs"; }
    // A missing file also reads as an empty string, so a test that needs the file to exist must
    // check that separately.
    std::string weekly() const { return ReadWholeFile(logs() / "Meridel2020_2021_39.log"); }

    TempFolder folder;
};

struct IsoWeekCase {
    int year, month, day;
    int isoYear, isoWeek;
};

class IsoWeekTest : public ::testing::TestWithParam<IsoWeekCase> {};

// An ISO week belongs to the year that holds its Thursday. Sunday 3 January 2021 has its Thursday
// on 31 December 2020 and so falls in 2020's week 53; Monday 30 December 2019 has its Thursday on
// 2 January 2020 and so falls in week 1 of 2020.
TEST_P(IsoWeekTest, NumbersWeeksFromTheYearsFirstThursday)
{
    const IsoWeekCase& c = GetParam();
    const IsoWeek week = IsoWeekOf(c.year, c.month, c.day);
    EXPECT_EQ(week.year, c.isoYear);
    EXPECT_EQ(week.week, c.isoWeek);
}

INSTANTIATE_TEST_SUITE_P(Dates, IsoWeekTest,
                         ::testing::Values(IsoWeekCase{2021, 1, 3, 2020, 53},   // Sunday: last year's week 53
                                           IsoWeekCase{2021, 1, 4, 2021, 1},    // Monday: week 1 begins
                                           IsoWeekCase{2021, 1, 1, 2020, 53},   // Friday 1 January
                                           IsoWeekCase{2019, 12, 30, 2020, 1},  // late December in next year's week 1
                                           IsoWeekCase{2021, 10, 1, 2021, 39},
                                           IsoWeekCase{2020, 12, 31, 2020, 53},
                                           IsoWeekCase{2024, 2, 29, 2024, 9},
                                           IsoWeekCase{2026, 12, 31, 2026, 53}));

struct WeeklyFileCase {
    const char* name;
    std::tm now;
    const char* fileName;
};

class WeeklyFileTest : public LogTest, public ::testing::WithParamInterface<WeeklyFileCase> {};

TEST_P(WeeklyFileTest, LinesGoToTheFileOfTheIsoWeek)
{
    // The log is already running with week 39 open to it; moving the clock alone must send the
    // next line to another file, without a restart.
    useClock(GetParam().now);
    globalLog->logMessage("hello");
    const fs::path file = logs() / GetParam().fileName;
    ASSERT_TRUE(fs::exists(file));
    EXPECT_NE(ReadWholeFile(file).find(" hello\r\n"), std::string::npos);
}

// The year in the name is the ISO year, so 31 December 2019 goes to 2020_01. Both numbers are
// padded with zeros: year 999 becomes 0999 and week 1 becomes 01.
INSTANTIATE_TEST_SUITE_P(
    YearTurn, WeeklyFileTest,
    ::testing::Values(WeeklyFileCase{"SundayStaysInLastYearsWeek53", LocalTimeOf(2021, 1, 3, 23, 59, 59),
                                     "Meridel2020_2020_53.log"},
                      WeeklyFileCase{"MondayStartsWeek01", LocalTimeOf(2021, 1, 4, 0, 0, 0), "Meridel2020_2021_01.log"},
                      WeeklyFileCase{"LateDecemberGoesToNextYear", LocalTimeOf(2019, 12, 31, 12, 0, 0),
                                     "Meridel2020_2020_01.log"},
                      WeeklyFileCase{"YearPaddedToFourDigits", LocalTimeOf(999, 6, 15, 12, 0, 0),
                                     "Meridel2020_0999_24.log"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LogTest, StartMakesThisWeeksFileEmpty)
{
    // Checked first because weekly() would give an empty string for a missing file too.
    ASSERT_TRUE(fs::exists(logs() / "Meridel2020_2021_39.log"));
    EXPECT_EQ(weekly(), "");
}

TEST_F(LogTest, SecondLogObjectIsRefusedAndTheFirstStays)
{
    CLog* first = globalLog;
    // The constructor throws while another log object is registered, and must do so before it
    // touches globalLog.
    EXPECT_THROW(CLog(), LogAbort);
    EXPECT_EQ(globalLog, first);
}

struct LineCase {
    const char* name;
    const char* message;
    // A string rather than a pointer, because the text is joined from Stamp and the joined
    // temporary would not outlive the table entry.
    std::string expected;
};

class LogLineTest : public LogTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LogLineTest, WritesStampMessageAndCrLf)
{
    globalLog->logMessage(GetParam().message);
    EXPECT_EQ(weekly(), GetParam().expected);
}

// A line break inside the message is followed by 18 blanks so that the text lines up behind the
// stamp. A line break at the end adds no empty continuation line, and a message of nothing but
// blanks still leaves its stamp.
INSTANTIATE_TEST_SUITE_P(
    Messages, LogLineTest,
    ::testing::Values(LineCase{"OneLine", "backing up", Stamp + "backing up\r\n"},
                      LineCase{"ContinuationUnderFirstLine", "first line\r\nsecond line",
                               Stamp + "first line\r\n" + std::string(18, ' ') + "second line\r\n"},
                      LineCase{"LeadingBlanksDropped", "  \tindented", Stamp + "indented\r\n"},
                      LineCase{"TrailingCrLfDropped", "ends here\r\n", Stamp + "ends here\r\n"},
                      LineCase{"OnlyBlanks", "   ", Stamp + "\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LogTest, LinesAreAppended)
{
    globalLog->logMessage("one");
    globalLog->logMessage("two");
    EXPECT_EQ(weekly(), Stamp + "one\r\n" + Stamp + "two\r\n");
}

struct MaskCase {
    int mask;
    int level;
    bool written;
};

class DebugMaskTest : public LogTest, public ::testing::WithParamInterface<MaskCase> {};

// The level is a set of bits, not a threshold. Level 5 (bits 1 and 4) passes mask 5 but not mask
// 4, where bit 1 is missing; level 4 does not pass mask 3. Level 0 asks for no bit and so passes
// mask 0 too.
TEST_P(DebugMaskTest, WritesOnlyWhenEveryBitOfTheLevelIsSet)
{
    setMask(GetParam().mask);
    // A line held back by the mask still counts as success; false is kept for failures.
    EXPECT_TRUE(debugLog("filtered", GetParam().level, ""));
    EXPECT_EQ(weekly(), GetParam().written ? Stamp + "filtered\r\n" : "");
}

INSTANTIATE_TEST_SUITE_P(Masks, DebugMaskTest,
                         ::testing::Values(MaskCase{0, 1, false}, MaskCase{0, 0, true}, MaskCase{3, 1, true},
                                           MaskCase{3, 2, true}, MaskCase{3, 3, true}, MaskCase{3, 4, false},
                                           MaskCase{4, 5, false}, MaskCase{5, 5, true}, MaskCase{1, 0, true}));

TEST_F(LogTest, MaskIsReadAgainWhenTheSettingsChange)
{
    // The two calls follow each other directly, so the new mask has to take effect because the
    // setting changed, not because time went by.
    setMask(0);
    debugLog("before", 1, "");
    setMask(1);
    debugLog("after", 1, "");
    EXPECT_EQ(weekly(), Stamp + "after\r\n");
}

TEST_F(LogTest, FirstCallStoresTheDefaultMask)
{
    std::vector<std::string> sections;
    TOrvixReg().GetKeyNames("", sections);
    // Makes sure that starting the log did not create the section already, so that what is found
    // below comes from debugLog().
    ASSERT_EQ(std::count(sections.begin(), sections.end(), "Debug"), 0);

    debugLog("x", 1, "");

    std::vector<std::string> values;
    TOrvixReg().GetValueNames("Debug", values);
    EXPECT_EQ(values, std::vector<std::string>{"DebugLevel"});
    // ReadInteger gives its default for a missing value, so 99 would show that nothing was stored;
    // 0 must come from the registry.
    EXPECT_EQ(TOrvixReg().ReadInteger("Debug", "DebugLevel", 99), 0);
}

TEST_F(LogTest, MaskStoredAsTextFailsEveryCallAndLogsNothing)
{
    // The last argument 0 stores the value as text, which cannot be read as an integer.
    TOrvixReg().WriteString("Debug", "DebugLevel", "1", 0);
    // Level 0 passes any readable mask, so false here shows that the failed read decides, before
    // the bits are compared.
    EXPECT_FALSE(debugLog("level zero", 0, ""));
    EXPECT_FALSE(debugLog("level one", 1, ""));
    EXPECT_FALSE(debugLog("to a file", 0, "trace.txt"));
    EXPECT_EQ(weekly(), "");
    EXPECT_FALSE(fs::exists(logs() / "trace_2021_39.log"));
}

TEST_F(LogTest, WithoutTheLogObjectNothingIsWrittenAndTheAnswerIsTrue)
{
    StopLog();
    EXPECT_EQ(globalLog, nullptr);
    EXPECT_TRUE(debugLog("lost", 0, ""));
    // A named debug file depends on the log object as well, although its lines do not go into the
    // weekly file.
    EXPECT_TRUE(debugLog("lost", 0, "trace.txt"));
    EXPECT_EQ(weekly(), "");
    EXPECT_FALSE(fs::exists(logs() / "trace_2021_39.log"));
}

TEST_F(LogTest, UncreatableLogFolderLosesLinesQuietly)
{
    // A regular file where the executable's folder should be: no "logs" folder can be made under it.
    std::ofstream(folder / "blocker") << "not a folder";
    SetLogExecutablePath(folder / "blocker/Meridel2020.exe");
    // The two targets answer differently when the file cannot be written: the weekly file loses
    // the line and still gives true, a named file gives false.
    EXPECT_TRUE(debugLog("vanishes", 0, ""));
    EXPECT_FALSE(debugLog("vanishes", 0, "trace.txt"));
    EXPECT_TRUE(fs::is_regular_file(folder.path() / "blocker"));
}

struct DebugFileNameCase {
    const char* name;
    const char* given;
    const char* expected;
};

class DebugFileNameTest : public LogTest, public ::testing::WithParamInterface<DebugFileNameCase> {};

TEST_P(DebugFileNameTest, UsesTheCalendarYearAndIsoWeek)
{
    // Weekly files would use the ISO year 2020 on this day. Named debug files join the calendar
    // year to the ISO week instead, which gives 2021_53.
    useClock(LocalTimeOf(2021, 1, 1, 8, 0, 0)); // Friday: calendar year 2021, ISO week 53
    EXPECT_EQ(debugLogFileName(GetParam().given), (logs() / GetParam().expected).string());
    EXPECT_TRUE(fs::is_directory(logs()));
}

// A name that contains an underscore is used as it is, with its extension and without year or
// week. Other names lose their extension and get both, and an empty name stands for the
// executable's.
INSTANTIATE_TEST_SUITE_P(Names, DebugFileNameTest,
                         ::testing::Values(DebugFileNameCase{"ExtensionDropped", "trace.txt", "trace_2021_53.log"},
                                           DebugFileNameCase{"EmptyMeansTheExecutable", "", "Meridel2020_2021_53.log"},
                                           DebugFileNameCase{"UnderscoreKeptAsGiven", "my_trace.txt", "my_trace.txt"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct DebugLineCase {
    const char* name;
    const char* text;
    const char* expected;
};

class DebugLineTest : public LogTest, public ::testing::WithParamInterface<DebugLineCase> {};

TEST_P(DebugLineTest, WritesCompactStampAndTextUnchanged)
{
    EXPECT_TRUE(debugLog(GetParam().text, 0, "trace.txt"));
    // Written twice to show that the second call adds to the file and does not replace it.
    EXPECT_TRUE(debugLog(GetParam().text, 0, "trace.txt"));
    const std::string line = GetParam().expected;
    EXPECT_EQ(ReadWholeFile(logs() / "trace_2021_39.log"), line + line);
    EXPECT_EQ(weekly(), "");
}

// Unlike the weekly file, a named file keeps leading and trailing blanks. Text of several lines
// starts below the stamp, without indentation, so the stamp stands alone on its line.
INSTANTIATE_TEST_SUITE_P(Lines, DebugLineTest,
                         ::testing::Values(DebugLineCase{"OneLine", "  kept as is ", "211001 093015:   kept as is \r\n"},
                                           DebugLineCase{"MultiLineStartsOnItsOwnLine", "first\r\nsecond",
                                                         "211001 093015: \r\nfirst\r\nsecond\r\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A Georgian letter: in no ANSI code page of Windows, nor in ASCII.
const char* const Georgian = "\xE1\x83\x90";

struct OutsideCase {
    const char* name;
    bool weeklyFile;
};

class OutsideCodePageTest : public LogTest, public ::testing::WithParamInterface<OutsideCase> {};

TEST_P(OutsideCodePageTest, CharacterOutsideTheCodePageIsWrittenAsQuestionMark)
{
#ifndef _WIN32
    // The locale's character set stands for the code page here; the classic locale's is ASCII.
    const ClassicCharacterSet ascii;
#endif
    // Asked only after the locale was switched above, because outside Windows the answer depends
    // on it.
    if (AnsiIsUtf8())
        GTEST_SKIP() << "the system code page is UTF-8, which holds every character";
    // The letter takes three bytes in UTF-8 but must come out as a single question mark, one for
    // the character and not one for each byte.
    const std::string text = std::string("x ") + Georgian + " y";
    if (GetParam().weeklyFile) {
        globalLog->logMessage(text);
        EXPECT_EQ(weekly(), Stamp + "x ? y\r\n");
    } else {
        EXPECT_TRUE(debugLog(text, 0, "trace.txt"));
        EXPECT_EQ(ReadWholeFile(logs() / "trace_2021_39.log"), "211001 093015: x ? y\r\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Files, OutsideCodePageTest,
                         ::testing::Values(OutsideCase{"WeeklyFile", true}, OutsideCase{"DebugFile", false}),
                         [](const auto& info) { return std::string(info.param.name); });

#ifdef _WIN32

struct CodePageCase {
    const char* name;
    // A hex escape takes in all hex digits that follow it, so text that goes on with such a letter
    // needs a literal of its own, as the "bc" in the macron case has.
    const char* utf8;
    const char* ansi;
    // False where a question mark took a character's place, since the original cannot be recovered
    // from it.
    bool backAgain; // the ANSI text reads back as the original
};

// Windows-1252, the code page of an English or Western European system (and of wine in the C locale).
const CodePageCase WesternCases[] = {
    {"LatinLetterKept", "Caf\xC3\xA9", "Caf\xE9", true},
    {"EuroSignAt80", "5 \xE2\x82\xAC", "5 \x80", true},
    {"NoBestFitLookAlike", "\xC4\x80" "bc", "?bc", false}, // A with macron is not "A"
    {"GeorgianLetter", "a\xE1\x83\x90z", "a?z", false},
};

class SystemCodePageTest : public ::testing::TestWithParam<CodePageCase> {};

TEST_P(SystemCodePageTest, ConvertsThroughWindows1252)
{
    // The expected bytes hold for code page 1252 only, and the code page belongs to the system, so
    // the test cannot set it and skips elsewhere.
    if (GetACP() != 1252)
        GTEST_SKIP() << "the system code page is " << GetACP() << ", not 1252";
    const CodePageCase& c = GetParam();
    EXPECT_EQ(Utf8ToAnsi(c.utf8), c.ansi);
    if (c.backAgain) {
        EXPECT_EQ(AnsiToUtf8(c.ansi), c.utf8);
    }
}

INSTANTIATE_TEST_SUITE_P(Western, SystemCodePageTest, ::testing::ValuesIn(WesternCases),
                         [](const auto& info) { return std::string(info.param.name); });

#else

TEST(AnsiTextTest, UnrepresentableCharactersBecomeQuestionMarks)
{
    // ISO-8859-1 has the accented letter as the single byte E9 but no euro sign, so the three
    // bytes of that sign become one question mark.
    EXPECT_EQ(ConvertCharset("Caf\xC3\xA9 \xE2\x82\xAC 5", "UTF-8", "ISO-8859-1"), "Caf\xE9 ? 5");
    EXPECT_EQ(ConvertCharset("Caf\xE9", "ISO-8859-1", "UTF-8"), "Caf\xC3\xA9");
}

#endif

} // namespace
