// Our "Backup.dll" against a real Firebird database, through CBackup as the program uses it.
#include "Backup.h"
#include "BackupExports.h"
#include "BackupFileCheck.h"
#include "Database.h"
#include "DatabasePassword.h"
#include "FirebirdTools.h"
#include "Log.h"
#include "PathHelpers.h"
#include "RegistryTestSupport.h"
#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Answers yes to each question so that nothing waits for a user, and keeps the message texts in
// the order shown, without their kind.
class SilentDialogs : public IDialogs {
public:
    std::vector<std::string> shown;
    int AskYesNo(const std::string& m, const std::string&) override { shown.push_back(m); return mrYes; }
    int ShowInfo(const std::string& m, const std::string&) override { shown.push_back(m); return mrOk; }
    int ShowError(const std::string& m, const std::string&) override { shown.push_back(m); return mrOk; }
    int ShowWarning(const std::string& m, const std::string&) override { shown.push_back(m); return mrOk; }
};

// Looked up once, before main runs. An empty path for either tool makes the fixture skip its
// tests.
const std::string Isql = FirebirdTool("isql-fb");
const std::string Gbak = FirebirdTool("gbak");

std::string RunSql(const std::string& database, const std::string& sql, const fs::path& scratch)
{
    const fs::path script = scratch / "script.sql";
    // The temporary stream closes at the end of the statement, so the script is complete on disk
    // before isql reads it.
    std::ofstream(script) << sql;
    int exitCode = 0;
    // With no database name isql starts unconnected, which is what a script that creates its own
    // database needs.
    const std::string output = RunCommand(Isql + " -q -i " + script.string() + (database.empty() ? "" : " " + database), exitCode);
    EXPECT_EQ(exitCode, 0) << output;
    return output;
}

class BackupLibraryTest : public regtest::ScratchRegistry {
protected:
    void SetUp() override
    {
        ScratchRegistry::SetUp();
        if (IsSkipped())
            return;
        if (Isql.empty() || Gbak.empty())
            GTEST_SKIP() << "Firebird utilities are not installed";
        SetLogExecutablePath(folder / "bin/Meridel2020.exe");
        StopLog();
        StartLog();
        // This folder holds the library under test, so a CBackup made afterwards loads it from
        // there.
        SetProgramFolder(AddTrailingBackslash(BACKUP_LIBRARY_DIR, false));
        fs::create_directories(folder.path() / "data");
        dbPath = folder / "data/SHOP.FDB";
        // VATID is SID mod 3. SIDs 1 to 498 form 166 groups that add 3 each, 498 in all; 499 and
        // 500 add 1 and 2. A complete table therefore reads 500/501, the figure the tests look
        // for. The changed terminator keeps the semicolons inside the block from ending the
        // statement early.
        RunSql("", "create database '" + dbPath + "';\n"
                   "create table PRODUCT (SID integer not null primary key, DESCRIPTION varchar(40), VATID integer);\n"
                   "set term ^;\n"
                   "execute block as declare i integer = 1; begin\n"
                   "  while (i <= 500) do begin\n"
                   "    insert into PRODUCT values (:i, 'Product ' || :i, mod(:i, 3)); i = i + 1; end\n"
                   "end^\n"
                   "set term ;^\ncommit;\n",
               folder.path());
    }
    void TearDown() override
    {
        StopLog();
        SetLogExecutablePath({});
        SetProgramFolder({});
        ScratchRegistry::TearDown();
    }
    std::string count(const std::string& database)
    {
        // Joins row count and VAT sum, so both lost rows and altered values show. The isql output
        // also holds the column heading, which is why callers search in it instead of comparing it
        // whole.
        return RunSql(database, "select count(*) || '/' || sum(VATID) as N from PRODUCT;\n", folder.path());
    }
    // The library's log lines about this test's files (tests running beside it share the log).
    std::string libraryLog() const
    {
        std::istringstream log(ReadWholeFile(fs::path(BACKUP_LIBRARY_DIR) / "Backup.dll.log"));
        std::string ours;
        for (std::string line; std::getline(log, line);)
            if (line.find(folder.path().string()) != std::string::npos)
                ours += line + "\n";
        return ours;
    }

    TempFolder folder;
    std::string dbPath;
    SilentDialogs dialogs;
};

TEST_F(BackupLibraryTest, StandardBackupIsRestorableByGbak)
{
    std::string backupFile;
    CBackup backup(dbPath, dialogs);
    ASSERT_TRUE(backup.libraryLoaded());
    ASSERT_TRUE(backup.Backup(backupFile, bmStandard, 0, 0, ""));
    ASSERT_TRUE(fs::is_regular_file(backupFile)) << backupFile;
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(ExtractFilePath(backupFile).rfind(folder / "data/Backups/Daily/", 0), 0u);
    EXPECT_FALSE(fs::exists(backupFile + ".part"));
    // The result alone would not tell which route was taken; the log line shows that the embedded
    // engine made this backup without a server.
    EXPECT_NE(libraryLog().find(" in the embedded engine complete: "), std::string::npos) << libraryLog();

    const std::string restored = folder / "restored.fdb";
    int exitCode = 0;
    // gbak restores the file on its own, apart from the library, and the count then proves the
    // contents as well as the format.
    const std::string output = RunCommand(Gbak + " -c " + backupFile + " " + restored, exitCode);
    ASSERT_EQ(exitCode, 0) << output;
    EXPECT_NE(count(restored).find("500/501"), std::string::npos);
}

TEST_F(BackupLibraryTest, SecondBackupOfTheSameNameKeepsTheFirstAndSaysWhereItWent)
{
    // Two runs in one second propose the same name; the first backup must survive the second.
    const std::string proposed = folder / "data/Backups/same.gbk";
    fs::create_directories(folder / "data/Backups");
    std::vector<std::string> taken;
    for (int i = 0; i < 2; ++i) {
        // The export is called directly because CBackup would take the name from its clock, and
        // two runs could fall in different seconds. Opening and closing the library in each round
        // stands for two separate runs.
        void* library = dlopen((std::string(BACKUP_LIBRARY_DIR) + "/Backup.dll").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        auto* backupFn = reinterpret_cast<BackupBackupFn*>(dlsym(library, "backup_backup"));
        ASSERT_NE(backupFn, nullptr);
        std::vector<char> buffer(BackupNameBufferSize, '\0');
        std::memcpy(buffer.data(), proposed.c_str(), proposed.size() + 1);
        // The export takes a pointer to the buffer's address and writes the name it used into the
        // buffer: same.gbk in the first round, same-2.gbk in the second.
        char* address = buffer.data();
        EXPECT_NE(backupFn(nullptr, dbPath.c_str(), &address, 0, 0, ""), 0);
        taken.push_back(buffer.data());
        dlclose(library);
    }
    EXPECT_EQ(taken, (std::vector<std::string>{proposed, folder / "data/Backups/same-2.gbk"}));
    for (const std::string& file : taken)
        EXPECT_TRUE(fs::is_regular_file(file)) << file;
}

// A finished backup is only ever read: however open the operator's defaults are, nobody else may
// write it.
TEST_F(BackupLibraryTest, FinishedBackupIsNotWritableByOthers)
{
    const mode_t old = umask(0002); // group-writable files by default, as on many desktops
    std::string backupFile;
    const bool done = CBackup(dbPath, dialogs).Backup(backupFile, bmStandard, 0, 0, "");
    // The mask belongs to the whole process, so it is put back before the ASSERT can leave the
    // test. Under 0002 a file created with mode 0666 ends up as 0664, which the group may write.
    umask(old);
    ASSERT_TRUE(done) << libraryLog();
    EXPECT_EQ(fs::status(backupFile).permissions() & (fs::perms::group_write | fs::perms::others_write), fs::perms::none);
    // Without this check a file stripped of all its permissions would pass too.
    EXPECT_NE(fs::status(backupFile).permissions() & fs::perms::owner_read, fs::perms::none);
}

TEST_F(BackupLibraryTest, MissingDatabaseFailsAndLeavesNoFile)
{
    std::string backupFile;
    CBackup backup(folder / "data/NOWHERE.FDB", dialogs);
    EXPECT_FALSE(backup.Backup(backupFile, bmRequest, 0, 0, ""));
    // Requested backups go to Misc. The folder itself may or may not have been made before the
    // failure, but no file may be left in it.
    const fs::path misc = folder.path() / "data/Backups/Misc";
    EXPECT_TRUE(!fs::exists(misc) || fs::is_empty(misc));
}

TEST_F(BackupLibraryTest, RestoreReplacesTheDatabase)
{
    std::string backupFile;
    ASSERT_TRUE(CBackup(dbPath, dialogs).Backup(backupFile, bmAutomatic, 0, 0, ""));
    // Leaves SIDs 1 to 100, so that the count tells the changed database (100 rows) from the
    // restored one (500).
    RunSql(dbPath, "delete from PRODUCT where SID > 100;\ncommit;\n", folder.path());
    ASSERT_NE(count(dbPath).find("100/"), std::string::npos);

    // A copy goes in, so that a change Restore made to the name would show against backupFile.
    std::string restoreFrom = backupFile;
    EXPECT_TRUE(CBackup(dbPath, dialogs).Restore(1, restoreFrom, true));
    EXPECT_EQ(restoreFrom, backupFile);
    EXPECT_NE(count(dbPath).find("500/501"), std::string::npos);
}

TEST_F(BackupLibraryTest, SweepSucceedsOnARealDatabase)
{
    EXPECT_TRUE(CBackup(dbPath, dialogs).Sweep(true));
    // With true the sweep asks no question, so the single dialog is its report. The sizes depend
    // on the engine, and only the fixed beginning is compared.
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].rfind("Database compression successful.\r\n\r\nOld size: ", 0), 0u);
}

TEST_F(BackupLibraryTest, FileTargetsCopyAndOtherTargetsRefuse)
{
    std::ofstream(folder / "report.txt") << "report";
    CBackup backup(dbPath, dialogs);
    // The name ends in a line break, yet the file has to be found and copied. The review folder
    // does not exist beforehand either.
    EXPECT_TRUE(backup.SendFTPData(folder / "report.txt\r\n", "file:" + folder / "review", "", ""));
    EXPECT_EQ(ReadWholeFile(folder.path() / "review/report.txt"), "report");
    EXPECT_TRUE(dialogs.shown.empty());

    // For a file: target SendFTP leaves a backup named after the database, so SHOP.FDB arrives as
    // SHOP.gbk.
    EXPECT_TRUE(backup.SendFTP("file://" + folder / "review", "", ""));
    EXPECT_TRUE(fs::is_regular_file(folder.path() / "review/SHOP.gbk"));

    EXPECT_FALSE(backup.SendFTP("ftp.example.com", "user", "pass"));
    EXPECT_FALSE(backup.Archive(202109));
    // Returns nothing to compare; the call just has to come back.
    backup.Manager();
}

// The server on this machine has the database open, as on a site where the program is connected
// through "localhost:path"; the library is still handed the plain local path.
class BackupLibraryHeldByServerTest : public BackupLibraryTest {
protected:
    void SetUp() override
    {
        BackupLibraryTest::SetUp();
        // When the base has skipped, no database was created that could be opened here.
        if (IsSkipped())
            return;
        const char* flag = std::getenv("MERIDEL_TEST_SERVER");
        if (!flag || std::string(flag) != "1")
            GTEST_SKIP() << "set MERIDEL_TEST_SERVER=1 (and run scripts/firebird-server) to test through the server";
        // The server runs as its own user: it opens the database, and a restore makes it anew.
        fs::permissions(folder.path() / "data", fs::perms::all);
        fs::permissions(dbPath, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                    fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
        // This connection stays open while the test runs, so the server holds the database file
        // and the embedded engine is shut out of it.
        held.SetDatabase("localhost:" + dbPath);
        held.SetCredentials(DatabaseUser(), DatabasePassword());
        held.Open();
    }
    static void exec(Connection& connection, const std::string& sql)
    {
        Query q(connection);
        q.SetSQL(sql);
        q.ExecSQL();
    }
    // Count and VAT sum of the products, read through the server.
    std::string liveCount()
    {
        // A connection of its own, so the count works after `held` has been closed and shows
        // committed rows only.
        Connection c;
        c.SetDatabase("localhost:" + dbPath);
        c.SetCredentials(DatabaseUser(), DatabasePassword());
        c.Open();
        Query q(c);
        q.SetSQL("select count(*) || '/' || sum(VATID) from PRODUCT");
        q.Open();
        // The bare field text, without the heading isql adds, so callers may compare it whole or
        // by its beginning.
        return q.FieldText(0);
    }
    // A backup taken by gbak through the server, apart from the library under test.
    std::string gbakBackup()
    {
        const std::string file = folder / "data/before.gbk";
        int exitCode = 0;
        // gbak reads the data through the server but writes the file itself, so the backup belongs
        // to the user running the tests.
        const std::string output = RunCommand(Gbak + " -b -user " + DatabaseUser() + " -password " +
                                                  DatabasePassword() + " localhost:" + dbPath + " " + file,
                                              exitCode);
        EXPECT_EQ(exitCode, 0) << output;
        return file;
    }

    // Keeps the database in use. Tests that need nobody connected close it themselves.
    Connection held;
};

TEST_F(BackupLibraryHeldByServerTest, LocalPathIsBackedUpThroughTheServer)
{
    // Row 501 with VATID 7 turns 500/501 into 501/508, which the restored copy has to show at the
    // end.
    exec(held, "insert into PRODUCT values (501, 'Added through the server', 7)");
    std::string backupFile;
    ASSERT_TRUE(CBackup(dbPath, dialogs).Backup(backupFile, bmStandard, 0, 0, "")) << libraryLog();
    ASSERT_TRUE(fs::is_regular_file(backupFile)) << backupFile;
    EXPECT_EQ(ExtractFilePath(backupFile).rfind(folder / "data/Backups/Daily/", 0), 0u);
    EXPECT_FALSE(fs::exists(backupFile + ".part"));
    const std::string log = libraryLog();
    // Both log texts are needed: the first shows that the embedded engine was tried and turned
    // away, the second that the server's service manager then finished the work.
    EXPECT_NE(log.find("already opened"), std::string::npos) << "the embedded engine was shut out: " << log;
    EXPECT_NE(log.find(" through localhost:service_mgr complete: "), std::string::npos) << log;

    // The file is the operator's and closed to others again; no folder was opened to others.
    struct stat info {};
    ASSERT_EQ(stat(backupFile.c_str(), &info), 0);
    // The server creates files under its own account, so this shows that the finished backup ended
    // up with the user running the program.
    EXPECT_EQ(info.st_uid, geteuid());
    const auto others = fs::perms::group_write | fs::perms::others_write;
    EXPECT_EQ(fs::status(backupFile).permissions() & others, fs::perms::none);
    // Climbs from the backup's folder up to data, which is left out because SetUp opened it to
    // everyone. The loop ends only if the backup lies somewhere below data.
    for (fs::path at = fs::path(backupFile).parent_path(); at != folder.path() / "data"; at = at.parent_path())
        EXPECT_EQ(fs::status(at).permissions() & fs::perms::others_write, fs::perms::none) << at;

    const std::string restored = folder / "restored.fdb";
    int exitCode = 0;
    const std::string output = RunCommand(Gbak + " -c " + backupFile + " " + restored, exitCode);
    ASSERT_EQ(exitCode, 0) << output;
    EXPECT_NE(count(restored).find("501/508"), std::string::npos) << "the row only the live database had";
}

TEST_F(BackupLibraryHeldByServerTest, FolderTheServerCannotReachFailsAndSaysWhy)
{
    const fs::path closed = folder.path() / "closed";
    fs::create_directory(closed);
    // Replacing the permissions removes those of group and others, so the server's account cannot
    // enter the folder although the test's own user can.
    fs::permissions(closed, fs::perms::owner_all, fs::perm_options::replace);
    std::string backupFile = closed.string();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(CBackup(dbPath, dialogs).Backup(backupFile, bmRequest, 0, 0, ""));
    // The refusal has to come back as an error within a bounded time and not leave the program
    // waiting on the server.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
    EXPECT_TRUE(fs::is_empty(closed / "Misc")) << "neither the backup nor its .part file is left";
    const std::string log = libraryLog();
    // The first text is the reason for the failure, the second the explanation an operator can act
    // on; the log has to hold both.
    EXPECT_NE(log.find("cannot open backup file"), std::string::npos) << log;
    EXPECT_NE(log.find("the server opens the file as its own user"), std::string::npos) << log;
}

TEST_F(BackupLibraryHeldByServerTest, SweepGoesThroughTheServer)
{
    EXPECT_TRUE(CBackup(dbPath, dialogs).Sweep(true)) << libraryLog();
    // Success alone could have come from either route; the log shows that the server did the sweep
    // while `held` was still connected.
    EXPECT_NE(libraryLog().find("going through localhost:service_mgr"), std::string::npos) << libraryLog();
}

// A restore replaces the database: refused while anyone is connected, and the file stays whole.
TEST_F(BackupLibraryHeldByServerTest, RestoreWhileConnectedIsRefusedAndKeepsTheDatabase)
{
    // Taken before the delete, so the backup holds 500 rows and the live database 100. The final
    // count therefore tells which of the two is in place.
    std::string backupFile = gbakBackup();
    exec(held, "delete from PRODUCT where SID > 100");
    const auto size = fs::file_size(dbPath);

    EXPECT_FALSE(CBackup(dbPath, dialogs).Restore(1, backupFile, true));
    // An unchanged size shows that the refused restore had not begun to overwrite the file.
    EXPECT_EQ(fs::file_size(dbPath), size);
    held.Close();
    EXPECT_EQ(liveCount().rfind("100/", 0), 0u);
}

// With nobody connected the server may still keep the file open for a while (linger); the
// restore then goes through the server.
TEST_F(BackupLibraryHeldByServerTest, RestoreWhileTheServerLingersGoesThroughTheServer)
{
    std::string backupFile = gbakBackup();
    exec(held, "delete from PRODUCT where SID > 100");
    // Makes the server keep the database open for 30 seconds after the last user leaves. The
    // restore starts right after Close, so it meets a file that is held although nobody is
    // connected.
    exec(held, "alter database set linger to 30");
    held.Close();

    EXPECT_TRUE(CBackup(dbPath, dialogs).Restore(1, backupFile, true)) << libraryLog();
    EXPECT_EQ(liveCount(), "500/501");
}

struct DamageCase {
    const char* name;
    long long keepBytes;     // -1: keep the whole file
    // Added to the true size in the closing message: 512 makes that message claim 512 bytes more
    // than the file holds.
    std::ptrdiff_t reportedDelta;
    bool headerDamaged;
    // When false, the output stops before the closing message, as if the run had been broken off.
    bool reportEnd;
    bool accepted;
};

class BackupFileCheckTest : public BackupLibraryTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(BackupFileCheckTest, AcceptsOnlyACompleteBackup)
{
    const DamageCase& c = GetParam();
    const std::string file = folder / "plain.gbk";
    int exitCode = 0;
    const std::string gbakOutput = RunCommand(Gbak + " -b " + dbPath + " " + file, exitCode);
    ASSERT_EQ(exitCode, 0) << gbakOutput;
    // Measured before any damage, so the closing message still reports the full length of a file
    // that is then cut short.
    const auto size = static_cast<std::ptrdiff_t>(fs::file_size(file));
    if (c.keepBytes >= 0)
        fs::resize_file(file, static_cast<std::uintmax_t>(c.keepBytes));
    if (c.headerDamaged) {
        // Opening for both reading and writing keeps the contents, so `put` replaces just the
        // first byte and the size still matches. The block closes the stream before the file is
        // checked.
        std::fstream patch(file, std::ios::in | std::ios::out | std::ios::binary);
        patch.put('\x01');
    }
    const std::string output = "gbak:writing names mapping\n";
    // Imitates the last line of gbak's own output, from which the check can learn how many bytes
    // were written.
    const std::string end = "gbak:closing file, committing, and finishing. " + std::to_string(size + c.reportedDelta) +
                            " bytes written\n";
    const std::string problem = CheckBackupFile(file, c.reportEnd ? output + end : output);
    // An empty problem text means the file was accepted; otherwise the text explains a wrong
    // verdict here.
    EXPECT_EQ(problem.empty(), c.accepted) << problem;
}

// Each refused row spoils one thing and leaves the rest in order. Truncated, for example, has an
// intact start and a proper closing message but holds only 512 bytes, while NoEndReported is a
// perfect file whose output lacks the closing message.
INSTANTIATE_TEST_SUITE_P(Damage, BackupFileCheckTest,
                         ::testing::Values(DamageCase{"Complete", -1, 0, false, true, true},
                                           DamageCase{"Truncated", 512, 0, false, true, false},
                                           DamageCase{"Empty", 0, 0, false, true, false},
                                           DamageCase{"NotABackupHeader", -1, 0, true, true, false},
                                           DamageCase{"ServiceWroteMore", -1, 512, false, true, false},
                                           DamageCase{"NoEndReported", -1, 0, false, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
