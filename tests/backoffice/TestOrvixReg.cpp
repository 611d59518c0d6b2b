/*
 * Tests TOrvixReg and the number helpers, mostly on a scratch registry. The largest part is a
 * table: each EdgeCase lists settings to store, one call, the text or error it must give, and the
 * settings and sections to be found afterwards, because many reads also write. A single test body
 * stores, calls and compares for the whole table. Separate tests follow for the choice between the
 * machine and the user root, for number text in both directions, and for the decimal separator of
 * the C library's locale.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>

#include "OrvixReg.h"
#include "PathHelpers.h"
#include "RegistryTestSupport.h"
#include "SettingNumbers.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

using registry::Root;
using registry::Value;
using regtest::Stored;

namespace {

Value Str(const std::string& text) { return registry::StringValue(text); }
Value Dword(int number) { return registry::DwordValue(number); }
Value Double(double number) { return registry::DoubleValue(number); }

// Command entries are kept under the name of the running program, which here is the test
// executable, so the name has to be found at run time.
std::string OwnModule() { return ExtractFileName(GetExeFileName()); }

// An empty list gives an empty string, which is why an expected text such as "0:" can end after
// the colon.
std::string Join(const std::vector<std::string>& items, const char* separator = ";")
{
    std::string out;
    for (const auto& item : items)
        out += (out.empty() ? "" : separator) + item;
    return out;
}

// Uses the stream's default of six significant digits, which is enough for the short numbers in
// the table; exact values are compared through the stored bytes instead.
std::string Text(double number)
{
    std::ostringstream out;
    out << number;
    return out.str();
}

// The object decides on its root when it is made. Whatever looks at the registry beside it has to
// use the same root, or it would miss the object's values.
Root RootOf(const TOrvixReg& reg) { return reg.UsesMachineRoot() ? Root::LocalMachine : Root::CurrentUser; }

// Used both for what a case stores and for what it expects. An entry in the "before" list must
// have a value, because the test reads it without asking.
struct Setting {
    std::string section;
    std::string name;
    std::optional<Value> value; // afterwards: empty means the value must not exist
};

// One row of the table. "after" and "sections" are checked for calls that raise as well, so a row
// can also demand that a failed call left nothing behind.
struct EdgeCase {
    std::string name;
    std::vector<Setting> before;
    // Kept as a function because the table is built before the tests run, while the call has to
    // wait until the row's settings are stored. It turns any result into text, so that one
    // comparison serves calls of all types.
    std::function<std::string(TOrvixReg&)> call;
    // An empty string here is a real result; only a missing value asks for the error. Calls
    // without a result return an empty string to fit in.
    std::optional<std::string> result; // empty: the call raises RegistryError
    std::vector<Setting> after;
    std::vector<std::pair<std::string, bool>> sections; // section, whether it exists afterwards
};

// Puts the index and the list into one text: "1:" followed by two entries means that the second
// one is the chosen database. An entry reads name, local path, server path and colour, joined by
// the given separator.
std::string DBDetails(TOrvixReg& reg, const std::string& defaultDB)
{
    // The old entry shows whether the list is cleared; it must not turn up in the result, even
    // when there are no databases.
    std::vector<std::string> list{"stale"};
    // With an empty defaultDB the last used database is looked up, and 0 is the answer if it is
    // not in the list. A name that is given but not found gives -1. Case does not matter in either
    // search.
    const int index = reg.getDBDetails(list, "|", defaultDB);
    return std::to_string(index) + ":" + Join(list);
}

// A complete database entry in three settings; the list shows it as ALPHA, its two paths and 255.
const Setting AlphaLocal{"Database\\List\\ALPHA", "LocalPath", Str("C:\\Data\\alpha.fdb")};
const Setting AlphaServer{"Database\\List\\ALPHA", "ServerPath", Str("srv:C:\\Data\\alpha.fdb")};
const Setting AlphaColour{"Database\\List\\ALPHA", "Colour", Dword(255)};
// An entry without a local path: the list leaves that field empty and, as the rows check, the
// missing value is not created by listing it.
const Setting BetaServer{"Database\\List\\beta", "ServerPath", Str("srv:beta")};
// Text where a number belongs. Listing the databases shows 0 for it and leaves the stored text
// alone, whereas reading a number directly from text raises an error.
const Setting BetaColourAsText{"Database\\List\\beta", "Colour", Str("red")};

// Several rules run through the rows. Reading a missing value stores the default and creates the
// section, and a value of the wrong type raises an error and stays as it was. A row with an empty
// "after" or "sections" list checks nothing there, so a new row should name what the call must
// leave untouched as well as what it changes.
std::vector<EdgeCase> EdgeCases()
{
    const std::string own = "IDEx\\" + OwnModule();
    // The last argument of ReadString and WriteString chooses the stored type: 0 for text, 1 for a
    // DWORD, 2 for a double of eight bytes. Text that is no number is refused in modes 1 and 2
    // before anything is written, so even the section stays absent; "4x" is refused whole, not
    // read as 4. Listing the names of a missing section leaves the caller's list as it was and
    // creates nothing, whereas deleteKey creates a section that is missing.
    return {
        {"MissingDefaultDatabaseGivesEmptyServerPath", {}, [](TOrvixReg& r) { return r.getLastUsedDBPath(true); }, "",
         {{"Database", "DefaultDatabase", Str("")}, {"Database\\List", "ServerPath", Str("")}, {"Database\\List", "LocalPath", {}}},
         {{"Database\\List", true}}},
        {"MissingDefaultDatabaseGivesEmptyLocalPath", {}, [](TOrvixReg& r) { return r.getLastUsedDBPath(false); }, "",
         {{"Database\\List", "LocalPath", Str("")}, {"Database\\List", "ServerPath", {}}}, {}},
        {"LowerCaseDatabaseNameFindsCapitalSection",
         {{"Database", "DefaultDatabase", Str("alpha")}, AlphaLocal, AlphaServer},
         [](TOrvixReg& r) { return r.getLastUsedDBPath(true); }, "srv:C:\\Data\\alpha.fdb",
         {{"Database", "DefaultDatabase", Str("alpha")}, AlphaServer}, {}},
        {"LocalPathOfLastUsedDatabase", {{"Database", "DefaultDatabase", Str("ALPHA")}, AlphaLocal, AlphaServer},
         [](TOrvixReg& r) { return r.getLastUsedDBPath(false); }, "C:\\Data\\alpha.fdb", {AlphaLocal}, {}},
        {"LastUsedDBCapitalisesAsciiLettersOnly", {{"Database", "DefaultDatabase", Str("shöp-1a")}},
         [](TOrvixReg& r) { return r.lastUsedDB(); }, "SHöP-1A", {{"Database", "DefaultDatabase", Str("shöp-1a")}}, {}},
        {"SetLastUsedDBStoresUnchanged", {}, [](TOrvixReg& r) { r.setLastUsedDB("beta"); return std::string(); }, "",
         {{"Database", "DefaultDatabase", Str("beta")}}, {}},
        {"MissingTarnwellIsZeroAndStoredInProductKey", {},
         [](TOrvixReg&) { return std::to_string(readRegInteger("Tarnwell", "", 0)); }, "0",
         {{"", "Tarnwell", Dword(0)}}, {{"Tarnwell", false}}},
        {"TarnwellDwordOne", {{"", "Tarnwell", Dword(1)}},
         [](TOrvixReg&) { return std::to_string(readRegInteger("Tarnwell", "", 0)); }, "1", {{"", "Tarnwell", Dword(1)}}, {}},
        {"TarnwellAsNumberTextRaises", {{"", "Tarnwell", Str("1")}},
         [](TOrvixReg&) { return std::to_string(readRegInteger("Tarnwell", "", 0)); }, std::nullopt,
         {{"", "Tarnwell", Str("1")}}, {}},
        {"TarnwellAsEmptyTextRaises", {{"", "Tarnwell", Str("")}},
         [](TOrvixReg&) { return std::to_string(readRegInteger("Tarnwell", "", 0)); }, std::nullopt,
         {{"", "Tarnwell", Str("")}}, {}},
        {"DebugLevelThree", {{"Debug", "DebugLevel", Dword(3)}},
         [](TOrvixReg& r) { return std::to_string(r.ReadInteger("Debug", "DebugLevel", 0)); }, "3",
         {{"Debug", "DebugLevel", Dword(3)}}, {}},
        {"MissingDebugKeyIsCreatedWithZero", {},
         [](TOrvixReg& r) { return std::to_string(r.ReadInteger("Debug", "DebugLevel", 0)); }, "0",
         {{"Debug", "DebugLevel", Dword(0)}}, {{"Debug", true}}},
        {"NamesIgnoreCase", {{"DEBUG", "debuglevel", Dword(2)}},
         [](TOrvixReg& r) { return std::to_string(r.ReadInteger("Debug", "DebugLevel", 0)); }, "2",
         {{"debug", "DEBUGLEVEL", Dword(2)}}, {}},
        {"DwordReadAsStringRaises", {{"", "ProgramFolder", Dword(5)}},
         [](TOrvixReg& r) { return r.ReadString("", "ProgramFolder", "", 0); }, std::nullopt,
         {{"", "ProgramFolder", Dword(5)}}, {}},
        {"ExpandStringIsReturnedUnexpandedAndStaysOne",
         {{"", "ProgramFolder", registry::StringValue("%ProgramFiles%\\Orvix", registry::TypeExpandString)}},
         [](TOrvixReg& r) { return r.ReadString("", "ProgramFolder", "", 0); }, "%ProgramFiles%\\Orvix",
         {{"", "ProgramFolder", registry::StringValue("%ProgramFiles%\\Orvix", registry::TypeExpandString)}}, {}},
        {"StringWithoutTerminatorIsReadWholeAndKeptAsItWas", {{"", "LastUser", Value{registry::TypeString, {0x41, 0x00}}}},
         [](TOrvixReg& r) { return r.lastUser(); }, "A", {{"", "LastUser", Value{registry::TypeString, {0x41, 0x00}}}}, {}},
        {"BinaryOfFourBytesReadAsFloatRaises", {{"Prices", "Rate", Value{registry::TypeBinary, {1, 2, 3, 4}}}},
         [](TOrvixReg& r) { return Text(r.readFloat("Prices", "Rate")); }, std::nullopt,
         {{"Prices", "Rate", Value{registry::TypeBinary, {1, 2, 3, 4}}}}, {}},
        {"TextReadAsFloatRaises", {{"Prices", "Rate", Str("1.5")}},
         [](TOrvixReg& r) { return Text(r.readFloat("Prices", "Rate")); }, std::nullopt, {{"Prices", "Rate", Str("1.5")}}, {}},
        {"StoredDoubleIsKeptBitForBit", {{"Prices", "Rate", Double(0.1 + 0.2)}},
         [](TOrvixReg& r) { return r.ReadString("Prices", "Rate", "0", 2); }, "0.3", {{"Prices", "Rate", Double(0.1 + 0.2)}}, {}},
        {"MissingFloatIsZeroAndStored", {}, [](TOrvixReg& r) { return Text(r.readFloat("Prices", "Rate")); }, "0",
         {{"Prices", "Rate", Double(0.0)}}, {}},
        {"WriteFloatStoresEightBytes", {},
         [](TOrvixReg& r) { r.writeFloat("Prices", "Rate", -1.25); return Text(r.readFloat("Prices", "Rate")); }, "-1.25",
         {{"Prices", "Rate", Double(-1.25)}}, {}},
        {"WriteIntegerNegative", {},
         [](TOrvixReg& r) { r.WriteInteger("Debug", "DebugLevel", -5); return std::to_string(r.ReadInteger("Debug", "DebugLevel", 0)); },
         "-5", {{"Debug", "DebugLevel", Dword(-5)}}, {}},
        {"WriteStringModeOneStoresDword", {}, [](TOrvixReg& r) { r.WriteString("Debug", "DebugLevel", "42", 1); return std::string(); },
         "", {{"Debug", "DebugLevel", Dword(42)}}, {}},
        {"WriteStringModeOneRejectsText", {}, [](TOrvixReg& r) { r.WriteString("Debug", "DebugLevel", "4x", 1); return std::string(); },
         std::nullopt, {}, {{"Debug", false}}},
        {"WriteStringModeTwoRejectsText", {}, [](TOrvixReg& r) { r.WriteString("Prices", "Rate", "one", 2); return std::string(); },
         std::nullopt, {}, {{"Prices", false}}},
        {"DefaultThatIsNoNumberRaisesAndStoresNothing", {},
         [](TOrvixReg& r) { return r.ReadString("Debug", "DebugLevel", "high", 1); }, std::nullopt, {}, {{"Debug", false}}},
        {"UnicodeTextRoundTrips", {},
         [](TOrvixReg& r) { r.setLastUser("Zoë ✓ 𝄞"); return r.lastUser(); }, "Zoë ✓ 𝄞", {{"", "LastUser", Str("Zoë ✓ 𝄞")}}, {}},
        {"ValuesAreNotCached", {},
         [](TOrvixReg& r) {
             // The value is missing at first, so this read gives 0 and stores it.
             const int first = r.ReadInteger("Debug", "DebugLevel", 0);
             // Changes the value without the object's knowledge, as another program would. If the
             // object kept what it had read, the result would be "0,0" instead of "0,7".
             regtest::Store(RootOf(r), "Debug", "DebugLevel", Dword(7));
             return std::to_string(first) + "," + std::to_string(r.ReadInteger("Debug", "DebugLevel", 0));
         },
         "0,7", {{"Debug", "DebugLevel", Dword(7)}}, {}},
        {"DBDetailsEmptyDefaultWithoutMatch", {{"Database", "DefaultDatabase", Str("other")}, AlphaLocal, AlphaServer, AlphaColour},
         [](TOrvixReg& r) { return DBDetails(r, ""); }, "0:ALPHA|C:\\Data\\alpha.fdb|srv:C:\\Data\\alpha.fdb|255",
         {{"Database", "DefaultDatabase", Str("other")}}, {}},
        {"DBDetailsUnknownDefaultDB", {AlphaLocal, AlphaServer, AlphaColour}, [](TOrvixReg& r) { return DBDetails(r, "nosuch"); },
         "-1:ALPHA|C:\\Data\\alpha.fdb|srv:C:\\Data\\alpha.fdb|255", {}, {}},
        {"DBDetailsWithoutListKeyEmptyDefault", {}, [](TOrvixReg& r) { return DBDetails(r, ""); }, "0:",
         {{"Database", "DefaultDatabase", Str("")}}, {{"Database\\List", false}}},
        {"DBDetailsWithoutListKeyNamedDefault", {}, [](TOrvixReg& r) { return DBDetails(r, "alpha"); }, "-1:", {},
         {{"Database\\List", false}}},
        {"DBDetailsFindsLastUsedIgnoringCase",
         {{"Database", "DefaultDatabase", Str("BETA")}, AlphaLocal, AlphaServer, AlphaColour, BetaServer, BetaColourAsText},
         [](TOrvixReg& r) { return DBDetails(r, ""); },
         "1:ALPHA|C:\\Data\\alpha.fdb|srv:C:\\Data\\alpha.fdb|255;beta||srv:beta|0",
         {{"Database\\List\\beta", "LocalPath", {}}, BetaColourAsText}, {}},
        {"DBDetailsNamedDefaultIgnoringCase",
         {{"Database", "DefaultDatabase", Str("beta")}, AlphaLocal, AlphaServer, AlphaColour, BetaServer},
         [](TOrvixReg& r) { return DBDetails(r, "Alpha"); },
         "0:ALPHA|C:\\Data\\alpha.fdb|srv:C:\\Data\\alpha.fdb|255;beta||srv:beta|0", {}, {}},
        {"CommandOfOwnModuleIsClearedAfterReading", {{own, "COMMAND", Str("RELOAD")}},
         [](TOrvixReg& r) { return r.GetCommandSequence(""); }, "RELOAD", {{own, "COMMAND", Str("")}}, {}},
        {"CommandOfOtherModuleClearsOwnEntry", {{"IDEx\\Stock.exe", "COMMAND", Str("SYNC")}, {own, "COMMAND", Str("RELOAD")}},
         [](TOrvixReg& r) { return r.GetCommandSequence("Stock.exe"); }, "SYNC",
         {{"IDEx\\Stock.exe", "COMMAND", Str("SYNC")}, {own, "COMMAND", Str("")}}, {}},
        {"SetCommandSequence", {}, [](TOrvixReg& r) { r.SetCommandSequence("Stock.exe", "PRINT"); return std::string(); }, "",
         {{"IDEx\\Stock.exe", "COMMAND", Str("PRINT")}}, {}},
        {"DeleteKeyRemovesOneValue", {{"Debug", "DebugLevel", Dword(1)}, {"Debug", "Trace", Str("x")}},
         [](TOrvixReg& r) { r.deleteKey("Debug", "debuglevel"); return std::string(); }, "",
         {{"Debug", "DebugLevel", {}}, {"Debug", "Trace", Str("x")}}, {}},
        {"DeleteKeyCreatesMissingSection", {}, [](TOrvixReg& r) { r.deleteKey("Fresh", "x"); return std::string(); }, "", {},
         {{"Fresh", true}}},
        {"DeleteSectionRemovesSubtree", {AlphaLocal, {"Database\\List\\ALPHA\\Extra", "x", Str("y")}, BetaServer},
         [](TOrvixReg& r) { r.deleteSection("Database\\List\\alpha"); return std::string(); }, "", {BetaServer},
         {{"Database\\List\\ALPHA", false}, {"Database\\List\\ALPHA\\Extra", false}, {"Database\\List", true}}},
        {"DeleteSectionWithTrailingBackslashDoesNothing", {AlphaLocal},
         [](TOrvixReg& r) { r.deleteSection("Database\\"); return std::string(); }, "", {AlphaLocal}, {{"Database", true}}},
        {"DeleteTopLevelSection", {{"Debug", "DebugLevel", Dword(1)}, {"", "Tarnwell", Dword(1)}},
         [](TOrvixReg& r) { r.deleteSection("Debug"); return std::string(); }, "", {{"", "Tarnwell", Dword(1)}},
         {{"Debug", false}, {"", true}}},
        {"ValueNamesOfSection", {{"Debug", "DebugLevel", Dword(1)}, {"Debug", "Trace", Str("x")}},
         [](TOrvixReg& r) { std::vector<std::string> list{"stale"}; r.GetValueNames("Debug", list); return Join(list); },
         "DebugLevel;Trace", {}, {}},
        {"ValueNamesOfMissingSectionLeaveListAlone", {},
         [](TOrvixReg& r) { std::vector<std::string> list{"stale"}; r.GetValueNames("Nowhere", list); return Join(list); }, "stale",
         {}, {{"Nowhere", false}}},
        {"KeyNamesOfSection", {BetaServer, AlphaLocal},
         [](TOrvixReg& r) { std::vector<std::string> list{"stale"}; r.GetKeyNames("Database\\List", list); return Join(list); },
         "ALPHA;beta", {}, {}},
    };
}

class RegistryEdgeCases : public regtest::ScratchRegistry, public ::testing::WithParamInterface<EdgeCase> {};

// The order matters: store first, then make the object, then call, then compare. The comparison
// goes through the test helpers and not through TOrvixReg, whose reads could create the very
// values that are being looked for.
TEST_P(RegistryEdgeCases, BehavesAsSettingsDemand)
{
    const EdgeCase& c = GetParam();
    const Root root = ActiveRoot();
    // Written under the root that the object will choose; under the other one the call would find
    // nothing and fall back to its defaults.
    for (const auto& setting : c.before)
        regtest::Store(root, setting.section, setting.name, *setting.value);

    // Made only now because its constructor may already create the product's key, as the root
    // tests below show.
    TOrvixReg reg;
    if (c.result)
        EXPECT_EQ(c.call(reg), *c.result);
    else
        EXPECT_THROW(c.call(reg), RegistryError);

    // Runs after a raised error too, and so proves that a refused read or write changed none of
    // the listed values.
    for (const auto& setting : c.after) {
        const auto stored = Stored(root, setting.section, setting.name);
        // The comparison covers type and bytes, so an expandable string that was written back as a
        // plain one would fail although its text is the same.
        EXPECT_EQ(stored, setting.value) << setting.section << " / " << setting.name << " is " << regtest::Describe(stored)
                                         << ", expected " << regtest::Describe(setting.value);
    }
    // Sections are checked apart from values because a section can exist with no value in it, as
    // after deleteKey on a missing section.
    for (const auto& [section, exists] : c.sections)
        EXPECT_EQ(regtest::SectionExists(root, section), exists) << "section '" << section << "'";
}

INSTANTIATE_TEST_SUITE_P(Settings, RegistryEdgeCases, ::testing::ValuesIn(EdgeCases()),
                         [](const ::testing::TestParamInfo<EdgeCase>& info) { return info.param.name; });

using RootChoice = regtest::ScratchRegistry;

TEST_F(RootChoice, RightsToTheMachineKeyCreateItThere)
{
    // The key must be absent beforehand, or finding it later would not show that the constructor
    // made it.
    ASSERT_FALSE(regtest::SectionExists(Root::LocalMachine, ""));
    // Making the object is the whole action: no value is read or written, yet the machine key
    // exists afterwards and the user key does not.
    TOrvixReg reg;
    EXPECT_TRUE(reg.UsesMachineRoot());
    EXPECT_TRUE(regtest::SectionExists(Root::LocalMachine, ""));
    EXPECT_FALSE(regtest::SectionExists(Root::CurrentUser, ""));
}

#ifndef _WIN32
TEST_F(RootChoice, WithoutRightsEveryReadGivesItsDefaultAndStoresItForTheUser)
{
    // Only root can switch to another user, so for an ordinary user there is nothing to test.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a check as an unprivileged user";
    // These values differ from the defaults asked for below, so an answer that came from the
    // machine root would be noticed: 1 and 3 instead of 0, and ALPHA instead of an empty name.
    regtest::Store(Root::LocalMachine, "", "Tarnwell", Dword(1));
    regtest::Store(Root::LocalMachine, "Debug", "DebugLevel", Dword(3));
    regtest::Store(Root::LocalMachine, "Database", "DefaultDatabase", Str("ALPHA"));
    ::chmod(folder_.c_str(), 0777);
    const std::string machineFile = folder_ + "/machine.reg";
    // Taken after the last Store, so that any difference later must come from the child.
    const std::string machineBefore = regtest::ReadFileBytes(machineFile);

    // Giving up root cannot be undone, so it happens in a child process and the test itself keeps
    // its rights. Expectations that fail in the child would not reach this process, so each step
    // returns its own exit code and 0 means that all passed.
    const int code = regtest::RunInChild([] {
        // The group has to change first: once the user is no longer root, the process may not
        // change its group.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            return 2;
        TOrvixReg reg;
        if (reg.UsesMachineRoot())
            return 10;
        if (readRegInteger("Tarnwell", "", 0) != 0)
            return 11;
        if (reg.ReadInteger("Debug", "DebugLevel", 0) != 0)
            return 12;
        // Reading the path looks up DefaultDatabase on the way, which stores an empty name for the
        // user; that is checked below.
        if (!reg.getLastUsedDBPath(true).empty())
            return 13;
        return 0;
    });
    ASSERT_EQ(code, 0);

    // Not a single byte of the machine's file may change, neither by a write nor by a rewrite of
    // the same content.
    EXPECT_EQ(regtest::ReadFileBytes(machineFile), machineBefore);
    EXPECT_EQ(Stored(Root::CurrentUser, "", "Tarnwell"), Dword(0));
    EXPECT_EQ(Stored(Root::CurrentUser, "Debug", "DebugLevel"), Dword(0));
    EXPECT_EQ(Stored(Root::CurrentUser, "Database", "DefaultDatabase"), Str(""));
    struct stat info {};
    ASSERT_EQ(::stat((folder_ + "/user.reg").c_str(), &info), 0);
    // The owner shows that the child created the file itself, under its reduced rights.
    EXPECT_EQ(info.st_uid, 65534u);
}
#endif

struct FloatText {
    double value;
    const char* separator;
    const char* text;
};

class FloatTexts : public ::testing::TestWithParam<FloatText> {};

// Each row is checked both ways, so its text must be exactly what formatting gives and must also
// parse back to the same double.
TEST_P(FloatTexts, FormatAndParseWithTheLocaleSeparator)
{
    const auto& c = GetParam();
    EXPECT_EQ(FormatSettingFloat(c.value, c.separator), c.text);
    EXPECT_EQ(ParseSettingFloat(c.text, c.separator), c.value);
}

// The rows reach the limits of the format: 15 digits are still written out in full, while 1e20
// changes to an exponent with a capital E and a plus sign. Zero has no decimal part.
INSTANTIATE_TEST_SUITE_P(Settings, FloatTexts,
                         ::testing::Values(FloatText{1.5, ".", "1.5"}, FloatText{1.5, ",", "1,5"},
                                           FloatText{-0.25, ",", "-0,25"}, FloatText{1234.5678, ".", "1234.5678"},
                                           FloatText{123456789012345.0, ".", "123456789012345"},
                                           FloatText{1e20, ",", "1E+20"}, FloatText{0.0, ",", "0"}));

TEST(FloatTextParsing, RejectsTheOtherSeparatorAndJunk)
{
    // A separator that does not match makes the whole text invalid; parsing does not stop at it
    // and return 1.
    EXPECT_FALSE(ParseSettingFloat("1.5", ","));
    EXPECT_FALSE(ParseSettingFloat("1,5", "."));
    EXPECT_FALSE(ParseSettingFloat("1.5x", "."));
    EXPECT_FALSE(ParseSettingFloat("", "."));
    // Blanks around a float are accepted, but the next line shows that an integer may not have one
    // behind it.
    EXPECT_EQ(ParseSettingFloat(" 2.5 ", "."), 2.5);
    EXPECT_FALSE(ParseSettingInteger("12 "));
    // One more than the largest 32-bit integer, so it is refused and not wrapped round; the
    // smallest one, in the next line, still fits.
    EXPECT_FALSE(ParseSettingInteger("2147483648"));
    // Written as a subtraction because 2147483648 does not fit an int, and the minus sign would be
    // applied only after the literal got its type.
    EXPECT_EQ(ParseSettingInteger("-2147483648"), -2147483647 - 1);
}

#ifndef _WIN32
using LocaleSeparator = regtest::ScratchRegistry;

TEST_F(LocaleSeparator, FloatsUseTheCLibraryLocale)
{
    // Copied into a string because later setlocale calls may overwrite the text behind the
    // returned pointer.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    const char* found = nullptr;
    // Any locale with a decimal comma will do. Systems spell the names differently, and setlocale
    // changes nothing when it does not know one.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"})
        if (std::setlocale(LC_NUMERIC, name)) {
            found = name;
            break;
        }
    if (!found) {
        // None installed: compile one from the system's locale sources into the scratch folder.
        const std::string locales = folder_ + "/locales";
        std::filesystem::create_directories(locales);
        const std::string command = "localedef -i de_DE -f UTF-8 '" + locales + "/de_DE.UTF-8' >/dev/null 2>&1";
        // LOCPATH makes the C library look in the scratch folder. It is needed only while the
        // locale is loaded and is removed at once, so that later lookups use the system's folders
        // again.
        if (std::system(command.c_str()) == 0) {
            ::setenv("LOCPATH", locales.c_str(), 1);
            found = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
            ::unsetenv("LOCPATH");
        }
    }
    // No setlocale call succeeded on this path, so the locale is unchanged and need not be
    // restored before skipping.
    if (!found)
        GTEST_SKIP() << "no locale with a decimal comma is installed or can be made";
    TOrvixReg reg;
    reg.writeFloat("Prices", "Rate", 2.75);
    const std::string text = reg.ReadString("Prices", "Rate", "0", 2);
    // Restored before the checks, so that the comma does not reach later tests or the messages of
    // a failed check.
    std::setlocale(LC_NUMERIC, previous.c_str());
    EXPECT_EQ(text, "2,75");
    // The comma belongs only to the text that ReadString returns; the registry holds the double
    // itself, which is the same in every locale.
    EXPECT_EQ(Stored(ActiveRoot(), "Prices", "Rate"), Double(2.75));
}
#endif

} // namespace
