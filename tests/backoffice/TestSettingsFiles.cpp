// Settings files as an operator may leave them: damaged, exported on 64-bit Windows, commented and
// hand-edited, linked elsewhere, replaced by a FIFO, or locked by a hung writer. Each is run through
// TOrvixReg in a child process, as the program would meet it.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "OrvixReg.h"
#include "RegistryLayer.h"
#include "RegistryTestSupport.h"

namespace fs = std::filesystem;

namespace {

// The length 2 is given by hand and the units are appended as raw bytes, because UTF-16 text is
// full of zero bytes that would end a C string early.
std::string Utf16LeWithBom(const std::string& text)
{
    const auto units = registry::Utf8ToUtf16Bytes(text);
    return std::string("\xFF\xFE", 2) + std::string(units.begin(), units.end());
}

// The folder the settings live in for one case, and what was put there.
struct Files {
    // Set from the fixture's scratch folder before anything else, since both paths are built from
    // it.
    std::string folder;
    std::string machineBefore;
    std::string userBefore;
    // A descriptor opened by the case in the parent process, or -1 when the case locks nothing. It
    // has to stay open until the checks are over, because closing it gives up the lock.
    int heldLock = -1;

    std::string Machine() const { return folder + "/machine.reg"; }
    std::string User() const { return folder + "/user.reg"; }
    // The assignment inside the call keeps a copy of the very bytes written, so a check can later
    // prove that the file was not touched.
    void PutMachine(const std::string& bytes) { regtest::WriteFileBytes(Machine(), machineBefore = bytes); }
    void PutUser(const std::string& bytes) { regtest::WriteFileBytes(User(), userBefore = bytes); }
};

// Runs `action` in a child, without the rights to the machine file when asked; gives "result: ..."
// or "error: <message>".
std::string RunProgram(const std::function<std::string()>& action, bool withoutMachineRights)
{
    int out[2];
    if (::pipe(out) != 0)
        return "no pipe";
    // Empties the stdio buffers first, so the child does not inherit pending output that could be
    // printed twice.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        ::alarm(30); // a FIFO opened by mistake would wait for ever
        std::string answer;
        // The group goes first: once the user id is no longer root, setgid would be refused. When
        // the tests do not run as root nothing is dropped, and the file modes set by the case do
        // the work alone.
        if (withoutMachineRights && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            answer = "cannot drop rights";
        } else {
            try {
                answer = "result: " + action();
            } catch (const RegistryError& error) {
                answer = std::string("error: ") + error.what();
            } catch (const std::exception& error) {
                answer = std::string("other exception: ") + error.what();
            }
        }
        // The answer is the only thing that comes back from the child. _exit then ends it without
        // running the exit handlers and destructors it copied from the test program.
        const ssize_t ignored = ::write(out[1], answer.data(), answer.size());
        (void)ignored;
        ::_exit(0);
    }
    ::close(out[1]);
    std::string answer;
    char buffer[4096];
    // Reads until end of file, which comes only when every write end is closed; that is why the
    // parent closed its own copy above. Reading before waitpid also keeps a child with a long
    // answer from blocking on a full pipe.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        answer.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child stopped by the alarm gives " (killed by signal 14)", so a hang shows up in the
    // answer instead of as an empty text.
    if (WIFSIGNALED(status))
        answer += " (killed by signal " + std::to_string(WTERMSIG(status)) + ")";
    return answer;
}

const std::string MachineHead = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kelvane\\Orvix]\n";
const std::string UserHead = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\SOFTWARE\\Kelvane\\Orvix]\n";
// Line 5 opens a quote that never closes.
const std::string DamagedValues = "\"Tarnwell\"=dword:00000001\n\"ProgramFolder\"=\"C:\\\\Orvix\n";

// As the export tool writes it on 64-bit Windows for a 32-bit program's keys.
const std::string Wow64Export =
    "Windows Registry Editor Version 5.00\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Kelvane]\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Kelvane\\Orvix]\r\n"
    "\"ProgramFolder\"=\"C:\\\\Program Files (x86)\\\\Orvix\\\\\"\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Kelvane\\Orvix\\Database]\r\n"
    "\"DefaultDatabase\"=\"shop\"\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Kelvane\\Orvix\\Database\\List\\SHOP]\r\n"
    "\"ServerPath\"=\"localhost:C:\\\\Data\\\\SHOP.FDB\"\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Vendor]\r\n"
    "\r\n";

// Holds what a careless rewrite would lose: comments, blanks after a value, CRLF ends and the hex
// types. SHOP has a LocalPath but no ServerPath, which leaves exactly one value for
// getLastUsedDBPath to add.
const std::string Commented =
    "Windows Registry Editor Version 5.00\r\n"
    "\r\n"
    "; set up by the installer, edited by hand since\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kelvane\\Orvix]\r\n"
    "\"ProgramFolder\"=hex(2):25,00,50,00,46,00,25,00,5c,00,4f,00,00,00\r\n"
    "\"Stations\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n"
    "\"Installed\"=hex(b):00,80,3e,d5,de,b1,9d,01\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kelvane\\Orvix\\Database]\r\n"
    "\"DefaultDatabase\"=\"shop\"   \r\n"
    "\r\n"
    "; the shop's own database\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kelvane\\Orvix\\Database\\List\\SHOP]\r\n"
    "\"LocalPath\"=\"C:\\\\Data\\\\SHOP.FDB\"\r\n"
    "\r\n"
    "; end\r\n";

// Puts `lines` right after the first match of `after`. A missing anchor gives a message in place
// of the text, so the comparison fails and names the anchor.
std::string Inserted(const std::string& text, const std::string& after, const std::string& lines)
{
    const auto at = text.find(after);
    return at == std::string::npos ? "(\"" + after + "\" not found)" : text.substr(0, at + after.size()) + lines + text.substr(at + after.size());
}

// Sorted, because directory_iterator promises no order.
std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// `craft`, `expected` and `check` run in the test process, `action` in the child. What an action
// changes in memory is lost, and a failed EXPECT there would go unnoticed, so it must report
// through its returned text.
struct CraftedCase {
    std::string name;
    std::function<void(Files&)> craft;
    bool withoutMachineRights;
    std::function<std::string()> action;
    std::function<std::string(const Files&)> expected; // the whole "result: ..." or a part of "error: ..."
    std::function<void(const Files&)> check;           // the files afterwards
};

// The list is built while the tests are registered, before a case has its folder. Paths are
// therefore worked out inside the lambdas, from the Files they are given.
std::vector<CraftedCase> CraftedCases()
{
    return {
        {"DamagedMachineFileIsNamedAndTheUserRootLeftAlone",
         [](Files& f) { f.PutMachine(MachineHead + DamagedValues); }, false,
         [] { return TOrvixReg().getLastUsedDBPath(true); },
         [](const Files& f) { return "error: Damaged settings file " + f.Machine() + ", line 5: a quoted text has no closing quote"; },
         [](const Files& f) {
             EXPECT_EQ(regtest::ReadFileBytes(f.Machine()), f.machineBefore);
             EXPECT_FALSE(fs::exists(f.User())) << "defaults were made in the user's root";
         }},
        {"DamagedUserFileIsNamedWhereTheMachineRootIsNotWritable",
         [](Files& f) {
             // The machine file is sound but read-only, which sends the program to the user root.
             // The user file and the folder stay open to everyone, so the child can still reach
             // the damaged file after its change of user.
             f.PutMachine(MachineHead + "\"Tarnwell\"=dword:00000001\n");
             f.PutUser(UserHead + DamagedValues);
             ::chmod(f.Machine().c_str(), 0444);
             ::chmod(f.User().c_str(), 0666);
             ::chmod(f.folder.c_str(), 0777);
         },
         true,
         [] {
             // Should the machine root be chosen after all, the answer says so and cannot match
             // the expected error.
             TOrvixReg reg;
             return reg.UsesMachineRoot() ? std::string("the machine root") : reg.getLastUsedDBPath(true);
         },
         [](const Files& f) { return "error: Damaged settings file " + f.User() + ", line 5"; },
         [](const Files& f) {
             EXPECT_EQ(regtest::ReadFileBytes(f.Machine()), f.machineBefore);
             EXPECT_EQ(regtest::ReadFileBytes(f.User()), f.userBefore);
         }},
        {"Wow6432NodeExportInUtf16IsFoundAndGrowsInPlace", [](Files& f) { f.PutMachine(Utf16LeWithBom(Wow64Export)); }, false,
         [] {
             // Both calls only read, yet ReadInteger stores the default 0 for the missing
             // DebugLevel. That is why the check expects a new Debug key, placed after SHOP and
             // before Vendor.
             TOrvixReg reg;
             return reg.getLastUsedDBPath(true) + "|" + std::to_string(reg.ReadInteger("Debug", "DebugLevel", 0));
         },
         [](const Files&) { return "result: localhost:C:\\Data\\SHOP.FDB|0"; },
         [](const Files& f) {
             // The missing level joins the 32-bit keys; the found values are stored back where they were.
             EXPECT_EQ(regtest::ReadFileBytes(f.Machine()),
                       Utf16LeWithBom(Inserted(Wow64Export, "SHOP.FDB\"\r\n",
                                               "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Kelvane\\Orvix\\Debug]\r\n"
                                               "\"DebugLevel\"=dword:00000000\r\n")));
         }},
        {"CommentsAndUnusedTypesSurviveAWriteBack", [](Files& f) { f.PutMachine(Commented); }, false,
         [] {
             // Nothing follows the bar in the expected answer: the missing ServerPath reads as
             // empty, and LocalPath does not stand in for it.
             TOrvixReg reg;
             return reg.ReadString("", "ProgramFolder", "", 0) + "|" + reg.getLastUsedDBPath(true);
         },
         [](const Files&) { return "result: %PF%\\O|"; },
         [](const Files& f) {
             // Only the missing server path is added, as a new line of its key.
             EXPECT_EQ(regtest::ReadFileBytes(f.Machine()), Inserted(Commented, "SHOP.FDB\"\r\n", "\"ServerPath\"=\"\"\r\n"));
         }},
        {"SymlinkedHiveIsWrittenThroughAndTheLinkStays",
         [](Files& f) {
             // The link's target is relative and is resolved from the folder holding the link, not
             // from the working directory.
             fs::create_directory(f.folder + "/shared");
             regtest::WriteFileBytes(f.folder + "/shared/machine.reg", MachineHead);
             fs::create_symlink("shared/machine.reg", f.Machine());
         },
         false,
         [] {
             // The name is stored as given, "shop", and comes back as "SHOP", so the upper case is
             // made on the way out.
             TOrvixReg reg;
             reg.setLastUsedDB("shop");
             return reg.lastUsedDB();
         },
         [](const Files&) { return "result: SHOP"; },
         [](const Files& f) {
             // is_symlink looks at the link itself; a new file renamed over the path would fail
             // here even with the right contents.
             EXPECT_TRUE(fs::is_symlink(f.Machine()));
             EXPECT_EQ(regtest::ReadFileBytes(f.folder + "/shared/machine.reg"),
                       MachineHead + "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kelvane\\Orvix\\Database]\n\"DefaultDatabase\"=\"shop\"\n");
             // Nothing else may be left beside the link's target.
             EXPECT_EQ(Names(f.folder + "/shared"), std::vector<std::string>{"machine.reg"});
         }},
        {"FifoAtThePathIsRefusedUnopened", [](Files& f) { ASSERT_EQ(::mkfifo(f.Machine().c_str(), 0644), 0); }, false,
         [] { return std::to_string(TOrvixReg().ReadInteger("Debug", "DebugLevel", 0)); },
         [](const Files& f) { return "error: Cannot read " + f.Machine() + ": it is not a regular file"; },
         [](const Files& f) { EXPECT_TRUE(fs::is_fifo(f.Machine())); }},
        {"HeldLockGivesUpNamingTheLockFile",
         [](Files& f) {
             f.PutMachine(MachineHead);
             f.heldLock = ::open((f.Machine() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
             // flock belongs to the open file, not to the process tree. The child opens the lock
             // file anew and so is kept out, although it also inherits this descriptor.
             ASSERT_EQ(::flock(f.heldLock, LOCK_EX), 0);
         },
         false,
         [] {
             // The wait of 5 seconds ends well before the child's alarm at 30, so the error is
             // reported and not cut off.
             TOrvixReg reg;
             reg.WriteInteger("Debug", "DebugLevel", 1);
             return std::string("written");
         },
         [](const Files& f) { return "held its lock " + f.Machine() + ".lock for more than 5 seconds"; },
         [](const Files& f) {
             // The lock is still held here, as TearDown is what releases it.
             EXPECT_EQ(regtest::ReadFileBytes(f.Machine()), f.machineBefore);
             // Readers take no lock and go on meanwhile.
             EXPECT_TRUE(regtest::SectionExists(registry::Root::LocalMachine, ""));
         }},
    };
}

class CraftedSettingsFiles : public regtest::ScratchRegistry, public ::testing::WithParamInterface<CraftedCase> {
protected:
    void TearDown() override
    {
        // The child has been waited for by now, so this closes the last descriptor and frees the
        // lock before the base class clears up.
        if (files_.heldLock >= 0)
            ::close(files_.heldLock);
        ScratchRegistry::TearDown();
    }
    Files files_;
};

TEST_P(CraftedSettingsFiles, BehaveAsTheRegistryWould)
{
    const auto& c = GetParam();
    // The order matters: the folder gives the paths, `craft` fills the files and takes the lock
    // before the fork, and `check` looks at what the child left.
    files_.folder = folder_;
    c.craft(files_);
    const std::string answer = RunProgram(c.action, c.withoutMachineRights);
    const std::string expected = c.expected(files_);
    // A result must match whole. An error may carry more words around the expected part, so it is
    // only searched for.
    if (expected.starts_with("result: "))
        EXPECT_EQ(answer, expected);
    else
        EXPECT_NE(answer.find(expected), std::string::npos) << answer;
    c.check(files_);
}

// Googletest accepts only unique names of letters, digits and underscores here.
INSTANTIATE_TEST_SUITE_P(Settings, CraftedSettingsFiles, ::testing::ValuesIn(CraftedCases()),
                         [](const ::testing::TestParamInfo<CraftedCase>& info) { return info.param.name; });

// ---- one read of the file per settings operation ----

// Counts the opens of machine.reg in its folder.
class OpenCounter {
public:
    // Non-blocking, so that the read in Take fails once the queue is empty instead of waiting for
    // the next event.
    explicit OpenCounter(const std::string& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        EXPECT_GE(::inotify_add_watch(fd_, folder.c_str(), IN_OPEN), 0);
    }
    ~OpenCounter() { ::close(fd_); }
    // Empties the queue as it counts, so each call reports only the opens since the last one.
    int Take()
    {
        int count = 0;
        // Aligned because the bytes are read in place as inotify_event.
        alignas(inotify_event) char buffer[8192];
        for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;)
            for (char* p = buffer; p < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                // The length is 0 for an event on the folder itself. Lock files and other
                // neighbours are reported too and are passed over by name.
                if (event->len > 0 && std::string(event->name) == "machine.reg")
                    ++count;
                // Events vary in size: a header of 16 bytes and "machine.reg" padded to 16 make a
                // step of 32.
                p += sizeof(inotify_event) + event->len;
            }
        return count;
    }

private:
    int fd_;
};

struct ReadCountCase {
    const char* name;
    std::function<void(TOrvixReg&)> operation;
};

class OneReadPerOperation : public regtest::ScratchRegistry, public ::testing::WithParamInterface<ReadCountCase> {};

TEST_P(OneReadPerOperation, ReadsTheFileOnce)
{
    regtest::WriteFileBytes(folder_ + "/machine.reg", Commented);
    TOrvixReg reg;
    // Created after the file is written and the object constructed, so neither adds to the count.
    OpenCounter opens(folder_);
    GetParam().operation(reg);
    EXPECT_EQ(opens.Take(), 1);
    // Uses the same object again: 1 and not 0 shows that the file is read afresh, with nothing
    // kept from the first call.
    GetParam().operation(reg);
    EXPECT_EQ(opens.Take(), 1) << "the second time, when nothing is missing any more";
}

INSTANTIATE_TEST_SUITE_P(
    Settings, OneReadPerOperation,
    ::testing::Values(ReadCountCase{"LastUsedDatabasePath", [](TOrvixReg& r) { r.getLastUsedDBPath(true); }},
                      ReadCountCase{"DatabaseDetails",
                                    [](TOrvixReg& r) {
                                        std::vector<std::string> list;
                                        r.getDBDetails(list, "|", "");
                                    }},
                      ReadCountCase{"CommandSequence", [](TOrvixReg& r) { r.GetCommandSequence("Stock.exe"); }},
                      ReadCountCase{"KeyNames",
                                    [](TOrvixReg& r) {
                                        std::vector<std::string> list;
                                        r.GetKeyNames("Database\\List", list);
                                    }}),
    [](const ::testing::TestParamInfo<ReadCountCase>& info) { return std::string(info.param.name); });

} // namespace
