// The program itself, started as a process on a sample back office, is sent SIGTERM at random
// moments (loading, the start-up warning, the idle window) and once more while it closes: it ends
// in order every time, with exit code 1, and never aborts, crashes or hangs. (The database client's
// own signal handler, run while loading, could hang it or abort it.)
#include "ChangeJournal.h"
#include "ChangeoverRun.h"
#include "ChildProcess.h"
#include "LoadingSequence.h"
#include "SelectionHandling.h"
#include "PathHelpers.h"
#include "SampleBackOffice.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <random>
#include <thread>

#include <sys/wait.h>

namespace {

std::string Status(int status)
{
    if (WIFEXITED(status))
        return "exit code " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return std::string("killed by ") + strsignal(WTERMSIG(status));
    return "status " + std::to_string(status);
}

TEST(TerminationSignals, EndTheProgramInOrderAtAnyMoment)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    std::optional<std::string> oldRegistry;
    if (const char* old = std::getenv("MERIDEL_REGISTRY_DIR"))
        oldRegistry = old;
    const std::filesystem::path folder = temp.path().toStdString();
    SampleOptions options;
    options.folder = folder;
    CreateSampleBackOffice(options);
    WriteSampleSettings(folder, ""); // the program finds it through MERIDEL_REGISTRY_DIR
    ASSERT_TRUE(PrepareProgramFolder(folder, BACKUP_LIBRARY_FILE));

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    for (int run = 0; run < 10; ++run) {
        const auto first = std::chrono::milliseconds(std::uniform_int_distribution<int>(200, 2500)(random));
        const auto second = std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 100)(random));
        SCOPED_TRACE("TERM after " + std::to_string(first.count()) + " ms, again " + std::to_string(second.count()) + " ms later");
        ChildProcess program({MERIDEL_PROGRAM_FILE});
        std::this_thread::sleep_for(first);
        program.Kill(SIGTERM);
        std::this_thread::sleep_for(second);
        program.Kill(SIGTERM); // while it closes
        const auto status = program.Wait(std::chrono::seconds(20));
        ASSERT_TRUE(status.has_value()) << "the program did not end";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << Status(*status);
    }
    if (oldRegistry)
        setenv("MERIDEL_REGISTRY_DIR", oldRegistry->c_str(), 1);
    else
        unsetenv("MERIDEL_REGISTRY_DIR");
}

// Undo from the command line asks first; Ctrl+C or kill while it asks (or before) ends it in
// order with exit code 1 and nothing undone. (With the signals blocked and nobody taking them, it
// waited for ever.)
class AnswersYes : public IDialogs {
public:
    int AskYesNo(const std::string&, const std::string&) override { return mrYes; }
    int ShowInfo(const std::string&, const std::string&) override { return mrOk; }
    int ShowError(const std::string& message, const std::string&) override
    {
        ADD_FAILURE() << message;
        return mrOk;
    }
    int ShowWarning(const std::string& message, const std::string&) override
    {
        ADD_FAILURE() << message;
        return mrOk;
    }
};

TEST(TerminationSignals, EndAnUndoInOrder)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    std::optional<std::string> oldRegistry;
    if (const char* old = std::getenv("MERIDEL_REGISTRY_DIR"))
        oldRegistry = old;
    const std::filesystem::path folder = temp.path().toStdString();
    SampleOptions options;
    options.folder = folder;
    CreateSampleBackOffice(options);
    WriteSampleSettings(folder, "");
    ASSERT_TRUE(PrepareProgramFolder(folder, BACKUP_LIBRARY_FILE));
    const std::string oldProgramFolder = GetProgramFolder();
    SetProgramFolder((folder / "program").string() + "/");

    // A run to undo, made here as the window would make it.
    std::string journal;
    {
        Connection conx;
        Query q1(conx);
        DepartmentTree tree;
        SelectionStore store;
        int newVID = 0;
        bool v62Plus = false;
        const LoadResult loaded = LoadDepartments(conx, q1, tree, store, newVID, v62Plus);
        ASSERT_GT(tree.Count(), 0);
        ToggleNodeTick(tree, store, tree.TopLevel().front());
        AnswersYes dialogs;
        ChangeoverContext run{conx, q1, tree, store, newVID, loaded.fivePercentId, dialogs};
        run.database = loaded.database;
        run.markerFolder = (folder / "bin").string();
        std::filesystem::create_directories(run.markerFolder);
        ASSERT_TRUE(RunChangeover(run));
    }
    SetProgramFolder(oldProgramFolder);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder / "Backups"))
        if (entry.path().extension() == ".csv")
            journal = entry.path().string();
    ASSERT_FALSE(journal.empty());

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    for (int run = 0; run < 4; ++run) {
        const auto after = std::chrono::milliseconds(std::uniform_int_distribution<int>(100, 2000)(random));
        SCOPED_TRACE("TERM after " + std::to_string(after.count()) + " ms");
        ChildProcess program({MERIDEL_PROGRAM_FILE, "--undo", journal});
        std::this_thread::sleep_for(after);
        program.Kill(SIGTERM);
        const auto status = program.Wait(std::chrono::seconds(20));
        ASSERT_TRUE(status.has_value()) << "the undo did not end";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << Status(*status);
        EXPECT_TRUE(ReadJournal(journal).undoneBy.empty()) << "nothing was undone";
    }
    if (oldRegistry)
        setenv("MERIDEL_REGISTRY_DIR", oldRegistry->c_str(), 1);
    else
        unsetenv("MERIDEL_REGISTRY_DIR");
}

} // namespace
