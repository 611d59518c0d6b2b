/*
 * Checks CBackup's file names, log lines, dialogs and library calls, with a fixed clock and
 * recorded dialogs so that texts can be compared exactly. By default the program folder holds no
 * library; tests that want the probe switch to PROBE_LIBRARY_DIR before they make their CBackup.
 * The probe appends its arguments to probe.txt, which probeRecord reads back, and PROBE_ANSWER
 * sets its reply. The log, clock, program folder and environment are shared by the whole process,
 * so the fixture sets them before each test and resets them afterwards.
 */
#include "AnsiText.h"
#include "Backup.h"
#include "LocaleFormat.h"
#include "Log.h"
#include "OrvixReg.h"
#include "PathHelpers.h"
#include "RegistryTestSupport.h"
#include "TestEnvironment.h"
#include "TextHelpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Shown {
    std::string kind;
    std::string message;
};

// Answers at once instead of opening a window, and keeps the kind and text of each dialog in the
// order shown. Only the yes/no question has a settable answer; the second argument of each call is
// not recorded.
class RecordingDialogs : public IDialogs {
public:
    int answer = mrYes;
    std::vector<Shown> shown;

    int AskYesNo(const std::string& message, const std::string&) override { return record("ask", message, answer); }
    int ShowInfo(const std::string& message, const std::string&) override { return record("info", message, mrOk); }
    int ShowError(const std::string& message, const std::string&) override { return record("error", message, mrOk); }
    int ShowWarning(const std::string& message, const std::string&) override
    {
        return record("warning", message, mrOk);
    }

private:
    int record(const char* kind, const std::string& message, int result)
    {
        shown.push_back({kind, message});
        return result;
    }
};

// The one-digit day shows zero padding in the expected names: this moment gives 01-093015 for a
// daily backup, 211001-093015 for a requested one and 20211001 for an automatic one.
const std::tm Changeover = LocalTimeOf(2021, 10, 1, 9, 30, 15);
const char Sep = PathSeparator;

class BackupTest : public regtest::ScratchRegistry {
protected:
    void SetUp() override
    {
        ScratchRegistry::SetUp();
        // A skip in the base SetUp returns only from that function, so this one has to leave by
        // itself.
        if (IsSkipped())
            return;
        SetLogExecutablePath(folder / "bin/Meridel2020.exe");
        SetLogClock([] { return Changeover; });
        // Restarted after the path and clock are set, so that logging begins with both in force.
        StopLog();
        StartLog();
        fs::create_directories(folder.path() / "data");
        dbPath = (folder.path() / "data" / "SHOP.FDB").string();
        // The fixture does not create this folder, so no library is found there until a test
        // chooses the probe's folder.
        useProgramFolder(folder / "program");
        SetEnvironment("PROBE_RECORD", folder / "probe.txt");
        // The probe takes an unset answer as success. Clearing it keeps a value from the
        // surrounding shell from changing the results.
        ClearEnvironment("PROBE_ANSWER");
    }
    void TearDown() override
    {
        StopLog();
        SetLogClock({});
        SetLogExecutablePath({});
        SetProgramFolder({});
        ClearEnvironment("PROBE_RECORD");
        ClearEnvironment("PROBE_ANSWER");
        ScratchRegistry::TearDown();
    }
    void useProgramFolder(const std::string& programFolder) { SetProgramFolder(AddTrailingBackslash(programFolder, false)); }
    std::unique_ptr<CBackup> makeBackup()
    {
        return std::make_unique<CBackup>(dbPath, dialogs, [] { return Changeover; });
    }
    std::string probeRecord() const { return ReadWholeFile(folder.path() / "probe.txt"); }
    // The folder expected when the caller gives none: Backups beside the database file, with a
    // trailing separator.
    std::string base() const { return (folder.path() / "data" / "Backups").string() + Sep; }

    TempFolder folder;
    std::string dbPath;
    RecordingDialogs dialogs;
};

struct NameCase {
    const char* name;
    TBackupMode mode;
    int dbVer;
    const char* extCommand;
    std::string expected;    // after the base backup folder
    const char* special;     // as the library receives it
    // Differs from extCommand where the mode uses the command itself: Sep21 goes into the
    // month-end file name and the library gets an empty command, while an automatic backup sends
    // AUTO whatever was passed.
    const char* libraryCommand;
};

// Has to stay above NameCases: globals in one file are initialised in the order they are defined,
// and the table builds its names from this string.
const std::string S(1, Sep);

// Mode 9 has no enumerator here and expects the same result as bmStandard, so an unknown mode
// falls back to a daily backup. The flag is "0" for the daily names and "1" for the other modes.
const NameCase NameCases[] = {
    {"Standard", bmStandard, 0, "cmd", "Daily" + S + "2021" + S + "Oct" + S + "01-093015.gbk", "0", "cmd"},
    {"OutsideTheEnumeration", static_cast<TBackupMode>(9), 0, "", "Daily" + S + "2021" + S + "Oct" + S + "01-093015.gbk", "0", ""},
    {"SqlUpdate", bmSqlUpdate, 42, "cmd", "SQLUpdates" + S + "DBVer42.sbk", "1", "cmd"},
    {"MonthEnd", bmMonthEnd, 0, "Sep21", "MonthEnd" + S + "PreMESep21.gbk", "1", ""},
    {"Request", bmRequest, 0, "cmd", "Misc" + S + "211001-093015.gbk", "1", "cmd"},
    {"Automatic", bmAutomatic, 0, "cmd", "20211001.gbk", "1", "AUTO"},
};

class ProposedNameTest : public BackupTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(ProposedNameTest, MissingLibraryStillMakesTheFolderAndProposesTheName)
{
    const NameCase& c = GetParam();
    std::string backupFile;
    // False reports that no backup was made, yet the proposed name is still handed back and the
    // base folder created.
    EXPECT_FALSE(makeBackup()->Backup(backupFile, c.mode, c.dbVer, 0, c.extCommand));
    EXPECT_EQ(backupFile, base() + c.expected);
    EXPECT_TRUE(fs::is_directory(base()));
    // The probe creates this file on its first call, so its absence shows that no export ran.
    EXPECT_FALSE(fs::exists(folder.path() / "probe.txt"));
}

TEST_P(ProposedNameTest, LibraryReceivesNameFlagAndCommand)
{
    const NameCase& c = GetParam();
    useProgramFolder(PROBE_LIBRARY_DIR);
    std::string backupFile;
    // Method 3 is passed through unchanged. The probe renames the file for method 7 alone, so here
    // the proposed name has to come back as it was.
    EXPECT_TRUE(makeBackup()->Backup(backupFile, c.mode, c.dbVer, 3, c.extCommand));
    EXPECT_EQ(probeRecord(), "backup|" + dbPath + "|" + base() + c.expected + "|" + c.special + "|3|" +
                                 c.libraryCommand + "\n");
    EXPECT_EQ(backupFile, base() + c.expected);
}

INSTANTIATE_TEST_SUITE_P(Modes, ProposedNameTest, ::testing::ValuesIn(NameCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BackupTest, GivenFolderGetsASeparatorAndIsCreated)
{
    const std::string given = (folder.path() / "elsewhere" / "nested").string();
    std::string backupFile = given;
    // The string is both input and output: it goes in as a folder, which takes the place of the
    // default Backups folder, and comes back as the complete file name.
    makeBackup()->Backup(backupFile, bmSqlUpdate, 7, 0, "");
    EXPECT_EQ(backupFile, given + S + "SQLUpdates" + S + "DBVer7.sbk");
    EXPECT_TRUE(fs::is_directory(folder.path() / "elsewhere/nested"));
}

TEST_F(BackupTest, DatabaseWithoutFolderBacksUpRelativeToTheCurrentFolder)
{
    const fs::path previous = fs::current_path();
    // A bare file name is resolved against the current folder, so the test moves there. That
    // folder belongs to the whole process and is put back before the expectations.
    fs::current_path(folder.path());
    std::string backupFile;
    CBackup backup("SHOP.FDB", dialogs, [] { return Changeover; });
    backup.Backup(backupFile, bmAutomatic, 0, 0, "");
    const bool made = fs::is_directory(folder.path() / "Backups");
    fs::current_path(previous);
    EXPECT_EQ(backupFile, "Backups" + S + "20211001.gbk");
    EXPECT_TRUE(made);
}

TEST_F(BackupTest, NameChangedByTheLibraryComesBack)
{
    useProgramFolder(PROBE_LIBRARY_DIR);
    std::string backupFile;
    // Method 7 makes the probe overwrite the name buffer. The new name is returned bare, with no
    // folder put in front of it.
    EXPECT_TRUE(makeBackup()->Backup(backupFile, bmStandard, 0, 7, ""));
    EXPECT_EQ(backupFile, "renamed.gbk");
}

TEST_F(BackupTest, FalseFromTheLibraryIsFalse)
{
    useProgramFolder(PROBE_LIBRARY_DIR);
    SetEnvironment("PROBE_ANSWER", "0");
    std::string backupFile;
    EXPECT_FALSE(makeBackup()->Backup(backupFile, bmStandard, 0, 0, ""));
}

TEST_F(BackupTest, LongNameIsCutAtACharacterBoundaryWithin259Bytes)
{
    const Utf8CharacterSet utf8;
    if (!AnsiIsUtf8())
        GTEST_SKIP() << "the system code page is not UTF-8";
    // Folders of two-byte characters, shifted by one byte until byte 259 falls inside a character.
    std::string deep = folder.path().string() + S;
    // Each turn adds 47 bytes: 40 letters, three two-byte characters and the separator. At 300
    // bytes or more, the 259-byte limit lies within the folder part and not in the file name.
    while (deep.size() < 300)
        deep += std::string(40, 'x') + "\xC3\xA9\xC3\xA9\xC3\xA9" + S;
    std::string proposed = deep + "20211001.gbk";
    // A 259-byte result means the limit fell between two characters. One byte inserted near the
    // front moves the rest along, so a character that ended on byte 259 now covers bytes 259 and
    // 260, and the cut has to drop back to 258. The ASSERT below stops the test if the cut still
    // falls cleanly.
    if (Utf8CutBytes(proposed, 259).size() == 259) {
        deep.insert(folder.path().string().size() + 1, "y");
        proposed = deep + "20211001.gbk";
    }
    const std::string expected = Utf8CutBytes(proposed, 259);
    ASSERT_EQ(expected.size(), 258u) << "the cut should have to step back over half a character";
    ASSERT_EQ(proposed.compare(0, 258, expected), 0);
    std::string backupFile = deep;

    // The cut applies to the name handed back even when there is no library to receive it.
    EXPECT_FALSE(makeBackup()->Backup(backupFile, bmAutomatic, 0, 0, ""));
    EXPECT_EQ(backupFile, expected);

    useProgramFolder(PROBE_LIBRARY_DIR);
    // The first run replaced the string with the cut file name, so the folder is set again.
    backupFile = deep;
    makeBackup()->Backup(backupFile, bmAutomatic, 0, 0, "");
    EXPECT_EQ(probeRecord(), "backup|" + dbPath + "|" + expected + "|1|0|AUTO\n");
}

struct LogLineCase {
    int mask;
    bool logged;
};

class BackupLogLineTest : public BackupTest, public ::testing::WithParamInterface<LogLineCase> {};

TEST_P(BackupLogLineTest, BackupIsLoggedWhenBitZeroIsSet)
{
    // Only bit zero counts: mask 3 (bits zero and one) logs the backup, mask 2 (bit one alone)
    // does not.
    TOrvixReg().WriteInteger("Debug", "DebugLevel", GetParam().mask);
    std::string backupFile;
    makeBackup()->Backup(backupFile, bmStandard, 0, 0, "");
    const std::string line = "21-10-01 09:30:15 backing up " + dbPath + " to " + backupFile + "\r\n";
    // Compares the whole log, so an extra line fails the test as surely as a missing one.
    EXPECT_EQ(ReadWholeFile(folder.path() / "bin/logs/Meridel2020_2021_39.log"), GetParam().logged ? line : "");
}

INSTANTIATE_TEST_SUITE_P(Masks, BackupLogLineTest,
                         ::testing::Values(LogLineCase{0, false}, LogLineCase{1, true}, LogLineCase{2, false},
                                           LogLineCase{3, true}));

TEST_F(BackupTest, MissingExportsAnswerFalse)
{
    useProgramFolder(PROBE_LIBRARY_DIR); // the probe has no restore, archive, data transfer or manager
    auto backup = makeBackup();
    // The library itself loads, so the failures below come from the missing exports and not from a
    // missing file.
    ASSERT_TRUE(backup->libraryLoaded());
    std::string backupFile = "old.gbk";
    EXPECT_FALSE(backup->Restore(3, backupFile, true));
    EXPECT_EQ(backupFile, "old.gbk");
    EXPECT_FALSE(backup->Archive(202109));
    backup->Manager();
    EXPECT_FALSE(backup->SendFTPData("a.txt", "ftp://review", "u", "p"));
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, "error");
    EXPECT_EQ(dialogs.shown[0].message, "Data could NOT be transferred for review.");
    EXPECT_FALSE(backup->SendFTPData("a.txt", "file:/review", "u", "p"));
    EXPECT_EQ(dialogs.shown.size(), 1u) << "a file: target shows nothing";
    EXPECT_FALSE(backup->SendFTPData("a.txt", "FILE:/review", "u", "p"));
    EXPECT_EQ(dialogs.shown.size(), 2u) << "only the lower-case prefix is quiet";
    // Shows that no call was diverted to one of the exports the probe does have, such as sendFTP
    // in place of the data transfer.
    EXPECT_EQ(probeRecord(), "");
}

struct TransferCase {
    const char* name;
    bool withLibrary;
    const char* answer;
    bool result;
    const char* kind;
    const char* message;
};

class SendFTPTest : public BackupTest, public ::testing::WithParamInterface<TransferCase> {};

TEST_P(SendFTPTest, ReportsTheOutcome)
{
    const TransferCase& c = GetParam();
    if (c.withLibrary)
        useProgramFolder(PROBE_LIBRARY_DIR);
    SetEnvironment("PROBE_ANSWER", c.answer);
    EXPECT_EQ(makeBackup()->SendFTP("ftp.example", "review", "secret"), c.result);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, c.kind);
    // The name in the message is the user passed to SendFTP; the site does not appear in it.
    EXPECT_EQ(dialogs.shown[0].message, c.message);
    EXPECT_EQ(probeRecord(), c.withLibrary ? "sendFTP|" + dbPath + "|ftp.example|review|secret\n" : "");
}

// NoLibrary keeps the answer at "1", so its failure can only come from the library being absent.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, SendFTPTest,
    ::testing::Values(TransferCase{"Success", true, "1", true, "info", "Data successfully transferred for review."},
                      TransferCase{"Failure", true, "0", false, "error", "Data could NOT be transferred for review."},
                      TransferCase{"NoLibrary", false, "1", false, "error", "Data could NOT be transferred for review."}),
    [](const auto& info) { return std::string(info.param.name); });

const char* const SweepQuestion =
    "Are you sure to start the database compression?\r\nDepending on the database and machine speed this might take a while.";
const char* const SweepFailure =
    "Unfortunately the database compression was NOT successful.\r\nCheck the Backup.dll.log for more information.";

TEST_F(BackupTest, SweepReportsSizesAndRate)
{
    useProgramFolder(PROBE_LIBRARY_DIR);
    // The temporary stream closes at the end of this statement, so the file has its full 5,767,168
    // bytes before the sweep measures it. The rate follows as (5.5 - 1.375) / 5.5 = 75%.
    std::ofstream(dbPath, std::ios::binary) << std::string(5 * 1048576 + 1048576 / 2, 'd'); // 5.5 MB
    EXPECT_TRUE(makeBackup()->Sweep(false));
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[0].message, SweepQuestion);
    EXPECT_EQ(dialogs.shown[1].kind, "info");
    // The probe shrinks the file to a quarter: 1.375 MB, shown rounded.
    EXPECT_EQ(dialogs.shown[1].message, "Database compression successful.\r\n\r\nOld size: 5.50MB\r\nNew size: 1.38MB\r\n"
                                        "Compression Rate: 75.00%");
}

TEST_F(BackupTest, SweepAnsweredNoDoesNothing)
{
    useProgramFolder(PROBE_LIBRARY_DIR);
    dialogs.answer = mrNo;
    EXPECT_FALSE(makeBackup()->Sweep(false));
    EXPECT_EQ(dialogs.shown.size(), 1u);
    // The question comes before the library call, so a "no" leaves the probe untouched.
    EXPECT_EQ(probeRecord(), "");
}

struct SweepFailureCase {
    const char* name;
    bool withLibrary;
};

class SweepFailureTest : public BackupTest, public ::testing::WithParamInterface<SweepFailureCase> {};

TEST_P(SweepFailureTest, AutoStartAsksNothingAndWarnsOnFailure)
{
    if (GetParam().withLibrary)
        useProgramFolder(PROBE_LIBRARY_DIR);
    // No database file is made here; with answer "0" the probe does not try to resize it. Without
    // the library the answer has no effect, and both cases must end in the same warning.
    SetEnvironment("PROBE_ANSWER", "0");
    EXPECT_FALSE(makeBackup()->Sweep(true));
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, "warning");
    EXPECT_EQ(dialogs.shown[0].message, SweepFailure);
}

INSTANTIATE_TEST_SUITE_P(Failures, SweepFailureTest,
                         ::testing::Values(SweepFailureCase{"LibraryAnswersFalse", true},
                                           SweepFailureCase{"NoLibrary", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LocaleNumberTest, GroupsThousandsAndRoundsToTwoDecimals)
{
    // The second argument separates the thousands and the third the decimals.
    EXPECT_EQ(FormatFixed2(1234567.891, ",", "."), "1,234,567.89");
    EXPECT_EQ(FormatFixed2(1234.006, ".", ","), "1.234,01");
    // Rounding comes before grouping: 999.999 becomes 1000.00, which then needs a thousands
    // separator.
    EXPECT_EQ(FormatFixed2(999.999, ",", "."), "1,000.00");
    EXPECT_EQ(FormatFixed2(-12.5, ",", "."), "-12.50");
    EXPECT_EQ(FormatFixed2(0, "", "."), "0.00");
}

} // namespace
