/*
 * Tests the registry kept as text in the Windows export format, from the parser and formatter up
 * to the files on disk. The first groups parse or build a Hive in memory and compare values or the
 * formatted text, including the line number reported for damaged input. The middle groups edit a
 * parsed hive and demand that untouched lines, encoding and line ends survive byte for byte. The
 * last groups, built outside Windows, go through real hive files: reading without rewriting, two
 * processes writing at once while a third reads, and the choice of file paths from environment
 * variables.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "OrvixReg.h"
#include "RegistryHive.h"
#include "RegistryTestSupport.h"

#ifndef _WIN32
#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

#include "RegistryHiveFile.h"
#endif

using registry::Root;
using registry::Value;

namespace {

const std::string MachineRoot = "HKEY_LOCAL_MACHINE";

// ---- every value type, through the text form and through the store itself ----

struct TypeCase {
    // Serves as the value's name in the hive and as the name of the test. An empty name stands for
    // the key's default value, which the text form writes as @.
    std::string name;
    Value value;
    std::string line; // how the export format writes it
};

// Makes a pattern in which neighbouring bytes differ, so lost or swapped bytes show up. The
// product is cut to eight bits: index 36 gives 252, and index 37 gives 259, stored as 3.
std::vector<unsigned char> Bytes(std::size_t count)
{
    std::vector<unsigned char> bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<unsigned char>(i * 7);
    return bytes;
}

// A string is written in quotes when that form can hold it, and as hex(1) when it cannot, as with
// a line break or a missing terminator. The bytes are UTF-16 little-endian: "a\nb" becomes
// 61,00,0a,00,62,00 and the terminator 00,00. The double 1.5 is likewise stored low byte first,
// hence the f8,3f at its end. Names must differ even without regard to case, since the store test
// puts them all into one key.
std::vector<TypeCase> TypeCases()
{
    return {
        {"PlainString", registry::StringValue("C:\\Orvix\\"), "\"PlainString\"=\"C:\\\\Orvix\\\\\""},
        {"QuotesAndUnicode", registry::StringValue("say \"hé\" 𝄞"), "\"QuotesAndUnicode\"=\"say \\\"hé\\\" 𝄞\""},
        {"EmptyString", registry::StringValue(""), "\"EmptyString\"=\"\""},
        {"", registry::StringValue("default"), "@=\"default\""},
        {"StringWithLineBreak", registry::StringValue("a\nb"),
         "\"StringWithLineBreak\"=hex(1):61,00,0a,00,62,00,00,00"},
        {"StringWithoutTerminator", Value{registry::TypeString, {0x41, 0x00}}, "\"StringWithoutTerminator\"=hex(1):41,00"},
        {"ExpandString", registry::StringValue("%TEMP%", registry::TypeExpandString),
         "\"ExpandString\"=hex(2):25,00,54,00,45,00,4d,00,50,00,25,00,00,00"},
        {"DwordZero", registry::DwordValue(0), "\"DwordZero\"=dword:00000000"},
        {"DwordAnswer", registry::DwordValue(42), "\"DwordAnswer\"=dword:0000002a"},
        {"DwordNegative", registry::DwordValue(-1), "\"DwordNegative\"=dword:ffffffff"},
        {"Double", registry::DoubleValue(1.5), "\"Double\"=hex:00,00,00,00,00,00,f8,3f"},
        {"EmptyBinary", Value{registry::TypeBinary, {}}, "\"EmptyBinary\"=hex:"},
        {"LongBinary", Value{registry::TypeBinary, Bytes(100)},
         "\"LongBinary\"=hex:00,07,0e,15,1c,23,2a,31,38,3f,46,4d,54,5b,62,69,70,77,7e,85,\\"},
        {"MultiString", Value{7, {0x61, 0, 0, 0, 0x62, 0, 0, 0, 0, 0}}, "\"MultiString\"=hex(7):61,00,00,00,62,00,00,00,00,00"},
        {"Qword", Value{11, {1, 2, 3, 4, 5, 6, 7, 8}}, "\"Qword\"=hex(b):01,02,03,04,05,06,07,08"},
    };
}

class ValueTypes : public ::testing::TestWithParam<TypeCase> {};

TEST_P(ValueTypes, TextFormRoundTrips)
{
    const auto& c = GetParam();
    registry::Hive hive(MachineRoot);
    hive.SetValue("SOFTWARE\\Kelvane\\Orvix\\Types", c.name, c.value);
    const std::string text = registry::FormatHive(hive);

    // The line breaks on both sides make this a match of a whole line. For LongBinary that is the
    // first line, 20 bytes (00 to 85) and a backslash; the wrapped rest is covered by the round
    // trip below.
    EXPECT_NE(text.find("\n" + c.line + "\n"), std::string::npos) << text;
    const registry::Hive back = registry::ParseHive(text, MachineRoot, "types.reg");
    const Value* read = back.FindValue("SOFTWARE\\Kelvane\\Orvix\\Types", c.name);
    ASSERT_NE(read, nullptr) << text;
    // Compares type and data together, so a string that came back as an expand string with the
    // same text would fail.
    EXPECT_EQ(*read, c.value) << text;
}

INSTANTIATE_TEST_SUITE_P(Hive, ValueTypes, ::testing::ValuesIn(TypeCases()),
                         [](const ::testing::TestParamInfo<TypeCase>& info) {
                             // Google Test does not accept an empty test name, so the default
                             // value needs one of its own.
                             return info.param.name.empty() ? std::string("DefaultValue") : info.param.name;
                         });

class StoredValueTypes : public regtest::ScratchRegistry {};

TEST_F(StoredValueTypes, EveryTypeComesBackFromTheStoreUnchanged)
{
    // Everything is stored before anything is read back, so a write that damages an earlier value
    // is noticed.
    for (const auto& c : TypeCases())
        regtest::Store(Root::LocalMachine, "Types", c.name, c.value);
    for (const auto& c : TypeCases()) {
        const auto stored = regtest::Stored(Root::LocalMachine, "Types", c.name);
        EXPECT_EQ(stored, c.value) << "'" << c.name << "' came back as " << regtest::Describe(stored);
    }
    auto key = registry::OpenKey(Root::LocalMachine, regtest::SectionKey("Types"), registry::Access::Read);
    ASSERT_TRUE(key);
    // The default value counts as a name too, and a surplus or merged name would change the total.
    EXPECT_EQ(key->ValueNames().size(), TypeCases().size());
}

// ---- damaged text ----

struct DamageCase {
    std::string name;
    std::string text;
    // Counted from 1 in the lines of the text, with continuation lines counted as well.
    int line;
};

const std::string Head = "Windows Registry Editor Version 5.00\n\n";
const std::string KeyLine = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kelvane\\Orvix]\n";

std::vector<DamageCase> DamageCases()
{
    return {
        {"WrongHeader", "REGEDIT4\n\n" + KeyLine, 1},
        {"ValueBeforeAnyKey", Head + "\"a\"=\"b\"\n", 3},
        {"UnclosedKeyLine", Head + "[HKEY_LOCAL_MACHINE\\SOFTWARE\n", 3},
        {"KeyOfTheOtherRoot", Head + "[HKEY_CURRENT_USER\\SOFTWARE]\n", 3},
        {"EmptyNameInKeyPath", Head + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\\\Orvix]\n", 3},
        {"KeyDeletion", Head + "[-HKEY_LOCAL_MACHINE\\SOFTWARE]\n", 3},
        {"UnclosedQuote", Head + KeyLine + "\"a\"=\"b\n", 4},
        {"UnknownEscape", Head + KeyLine + "\"a\"=\"c:\\temp\"\n", 4},
        {"TextAfterClosingQuote", Head + KeyLine + "\"a\"=\"b\" c\n", 4},
        {"BadDword", Head + KeyLine + "\"a\"=dword:xyz\n", 4},
        {"BadHexByte", Head + KeyLine + "\"ok\"=dword:1\n\"a\"=hex:01,zz\n", 5},
        {"BadByteOnContinuationLine", Head + KeyLine + "\"a\"=hex:01,02,\\\n  03,q4\n", 5},
        {"EndInsideContinuation", Head + KeyLine + "\"a\"=hex:01,\\\n", 4},
        {"ValueDeletion", Head + KeyLine + "\"a\"=-\n", 4},
    };
}

class DamagedText : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedText, ErrorNamesFileAndLine)
{
    const auto& c = GetParam();
    try {
        registry::ParseHive(c.text, MachineRoot, "/etc/x/machine.reg");
        FAIL() << "parsed without an error";
    } catch (const RegistryError& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find("/etc/x/machine.reg"), std::string::npos) << message;
        EXPECT_NE(message.find("line " + std::to_string(c.line) + ":"), std::string::npos) << message;
    }
}

INSTANTIATE_TEST_SUITE_P(Hive, DamagedText, ::testing::ValuesIn(DamageCases()),
                         [](const ::testing::TestParamInfo<DamageCase>& info) { return info.param.name; });

// ---- hand-written files ----

// As someone might type it, or as an export from Windows gives it: CRLF line ends, a comment, parents
// left out, a wrapped hex value, names in another case than the program uses.
const std::string HandWritten =
    "Windows Registry Editor Version 5.00\r\n"
    "\r\n"
    "; settings for the test shop\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kelvane\\Orvix]\r\n"
    "\"ProgramFolder\"=\"C:\\\\Program Files (x86)\\\\Orvix\\\\\"\r\n"
    "\"Tarnwell\"=dword:00000001\r\n"
    "@=\"default text\"\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kelvane\\Orvix\\DATABASE]\r\n"
    "\"defaultdatabase\"=\"shop\"\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kelvane\\Orvix\\Database\\List\\SHOP]\r\n"
    "\"ServerPath\"=\"localhost:C:\\\\Data\\\\SHOP.FDB\"\r\n"
    "\"Notes\"=hex(2):25,00,54,00,45,00,4d,00,50,00,25,00,00,00\r\n"
    "\"Rate\"=hex:00,00,00,00,\\\r\n"
    "  00,00,f8,3f\r\n";

// Puts the byte order mark FF FE in front of the UTF-16 bytes, so "a" begins as FF FE 61 00. The
// length given to the constructor counts bytes, not characters.
std::string Utf16LeWithBom(const std::string& text)
{
    const auto units = registry::Utf8ToUtf16Bytes(text);
    return std::string("\xFF\xFE", 2) + std::string(units.begin(), units.end());
}

struct Encoding {
    const char* name;
    // A plain function pointer, so the lambdas in the table must not capture anything.
    std::string (*encode)(const std::string&);
};

class HandWrittenHive : public ::testing::TestWithParam<Encoding> {};

TEST_P(HandWrittenHive, ParsesEveryValue)
{
    const registry::Hive hive = registry::ParseHive(GetParam().encode(HandWritten), MachineRoot, "machine.reg");
    EXPECT_EQ(registry::ValueToString(*hive.FindValue("SOFTWARE\\Kelvane\\Orvix", "ProgramFolder"), {}),
              "C:\\Program Files (x86)\\Orvix\\");
    // Neither the key path nor the value name is spelled as in the text; lookups must ignore case
    // in both.
    EXPECT_EQ(*hive.FindValue("software\\kelvane\\orvix", "TARNWELL"), registry::DwordValue(1));
    EXPECT_EQ(*hive.FindValue("SOFTWARE\\Kelvane\\Orvix", ""), registry::StringValue("default text"));
    // The eight bytes are split over two lines in the text. Only when both halves are joined do
    // they give 1.5.
    EXPECT_EQ(*hive.FindValue("SOFTWARE\\Kelvane\\Orvix\\Database\\List\\shop", "Rate"), registry::DoubleValue(1.5));
    EXPECT_EQ(*hive.FindValue("SOFTWARE\\Kelvane\\Orvix\\Database\\List\\SHOP", "Notes"),
              registry::StringValue("%TEMP%", registry::TypeExpandString));
    EXPECT_TRUE(hive.HasKey("SOFTWARE\\Kelvane\\Orvix\\Database\\List")); // implied by the key below it
    // The text spells this key DATABASE first and Database in a later path. Both mean one key,
    // which keeps the spelling met first, so the list has a single entry.
    EXPECT_EQ(hive.SubKeyNames("SOFTWARE\\Kelvane\\Orvix"), std::vector<std::string>{"DATABASE"});
}

INSTANTIATE_TEST_SUITE_P(Hive, HandWrittenHive,
                         ::testing::Values(Encoding{"Utf8", [](const std::string& t) { return t; }},
                                           Encoding{"Utf8WithBom", [](const std::string& t) { return "\xEF\xBB\xBF" + t; }},
                                           Encoding{"Utf16LeWithBom", Utf16LeWithBom}),
                         [](const ::testing::TestParamInfo<Encoding>& info) { return std::string(info.param.name); });

TEST(HiveKeys, KeepTheirSpellingAndSortSubkeysWithoutCase)
{
    registry::Hive hive(MachineRoot);
    hive.CreateKey("SOFTWARE\\Kelvane\\Orvix\\Database\\List\\beta");
    hive.CreateKey("software\\kelvane\\orvix\\database\\list\\ALPHA");
    // Differs from the existing path in case alone, so the value must land in "beta" and not
    // create a second key beside it.
    hive.SetValue("SOFTWARE\\KELVANE\\ORVIX\\DATABASE\\LIST\\Beta", "x", registry::DwordValue(1));
    EXPECT_EQ(hive.SubKeyNames("Software\\Kelvane\\Orvix\\Database\\List"), (std::vector<std::string>{"ALPHA", "beta"}));
    // The key was created as Database, and reaching it later as DATABASE must not change how it is
    // written.
    EXPECT_EQ(registry::FormatHive(hive).find("DATABASE"), std::string::npos);
    // Removes the key with everything below it, again found without regard to case, while the
    // parent key stays.
    EXPECT_TRUE(hive.DeleteTree("SOFTWARE\\KELVANE\\ORVIX\\database"));
    EXPECT_FALSE(hive.HasKey("SOFTWARE\\Kelvane\\Orvix\\Database\\List\\beta"));
    EXPECT_TRUE(hive.HasKey("SOFTWARE\\Kelvane\\Orvix"));
}

// ---- a change leaves the rest of the text as it was ----

const std::string Shop =
    "Windows Registry Editor Version 5.00\n"
    "\n"
    "; the shop's settings, kept by hand\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kelvane\\Orvix]\n"
    "\"ProgramFolder\"=hex(2):25,00,50,00,25,00,00,00\n"
    "\"LastUser\"=\"anna\"\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kelvane\\Orvix\\Database]\n"
    "; which database the till uses\n"
    "\"DefaultDatabase\"=\"shop\"\n"
    "\"Aliases\"=hex(7):61,00,00,00,62,00,00,00,00,00\n"
    "\"Blob\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,\\\n"
    "  17,18\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other\\Vendor]\n"
    "\"Ticks\"=hex(b):01,00,00,00,00,00,00,00\n";

// Swaps the first occurrence of a text. If it does not occur, the expectation fails and the text
// is returned unchanged, which also keeps npos out of the arithmetic below.
std::string Replaced(const std::string& text, const std::string& from, const std::string& to)
{
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.substr(0, at) + to + text.substr(at + from.size());
}

const std::string Orvix = "SOFTWARE\\Kelvane\\Orvix";
const std::string Database = "SOFTWARE\\Kelvane\\Orvix\\Database";

struct EditCase {
    std::string name;
    std::function<bool(registry::Hive&)> edit; // true when the hive changed
    // The answer expected from the edit itself, checked apart from the text, so an edit that does
    // nothing but claims a change is caught.
    bool changed;
    std::string expected;
};

// Expected texts are cut from Shop, so anything not named in a case has to stay identical. A new
// key goes after the last block of its branch: Debug lands behind Database and before the
// Other\Vendor block, with a blank line in front. Deleting a value removes its continuation line
// too. Deleting a key removes its block from the blank line above it up to the blank line before
// the next key, including the comment inside.
std::vector<EditCase> EditCases()
{
    return {
        {"ChangedValueRewritesOnlyItsLine",
         [](registry::Hive& h) { return h.SetValue(Database, "defaultdatabase", registry::StringValue("back")); }, true,
         Replaced(Shop, "\"DefaultDatabase\"=\"shop\"\n", "\"DefaultDatabase\"=\"back\"\n")},
        {"SameValuesChangeNothing",
         [](registry::Hive& h) {
             // The second call runs when the first reports no change, so a change reported by
             // either makes the result true. ProgramFolder is stored as hex(2) bytes that spell
             // %P%; setting the same text and type must count as equal and leave the hex form
             // alone.
             return h.SetValue(Database, "DefaultDatabase", registry::StringValue("shop"))
                    || h.SetValue(Orvix, "ProgramFolder", registry::StringValue("%P%", registry::TypeExpandString));
         },
         false, Shop},
        {"NewValueFollowsTheLastOfItsKey", [](registry::Hive& h) { return h.SetValue(Orvix, "Tarnwell", registry::DwordValue(1)); },
         true, Replaced(Shop, "\"LastUser\"=\"anna\"\n", "\"LastUser\"=\"anna\"\n\"Tarnwell\"=dword:00000001\n")},
        {"NewKeyJoinsItsBranch",
         [](registry::Hive& h) { return h.SetValue(Orvix + "\\Debug", "DebugLevel", registry::DwordValue(3)); }, true,
         Replaced(Shop, "  17,18\n",
                  "  17,18\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kelvane\\Orvix\\Debug]\n\"DebugLevel\"=dword:00000003\n")},
        {"DeletedValueTakesItsContinuationLine", [](registry::Hive& h) { return h.DeleteValue(Database, "BLOB"); }, true,
         Replaced(Shop, "\"Blob\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,\\\n  17,18\n", "")},
        {"DeletedKeyTakesItsBlockAndComment", [](registry::Hive& h) { return h.DeleteTree(Database); }, true,
         Shop.substr(0, Shop.find("\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kelvane\\Orvix\\Database]"))
             + Shop.substr(Shop.find("\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other"))},
    };
}

class HiveEdits : public ::testing::TestWithParam<EditCase> {};

TEST_P(HiveEdits, LeaveEveryOtherLineAsItWas)
{
    const auto& c = GetParam();
    registry::Hive hive = registry::ParseHive(Shop, MachineRoot, "machine.reg");
    EXPECT_EQ(c.edit(hive), c.changed);
    // Compares the complete text, so a reordered line or a lost comment fails as surely as a wrong
    // value.
    EXPECT_EQ(registry::FormatHive(hive), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Hive, HiveEdits, ::testing::ValuesIn(EditCases()),
                         [](const ::testing::TestParamInfo<EditCase>& info) { return info.param.name; });

// SOFTWARE\Other has no line of its own in Shop and exists only through the path of its subkey
// Vendor. Deleting Vendor must therefore not take the parent along.
TEST(HiveEdits, DeletingTheOnlySubkeyKeepsItsParent)
{
    registry::Hive hive = registry::ParseHive(Shop, MachineRoot, "machine.reg");
    EXPECT_TRUE(hive.DeleteTree("SOFTWARE\\Other\\Vendor"));
    EXPECT_FALSE(hive.HasKey("SOFTWARE\\Other\\Vendor"));
    EXPECT_TRUE(hive.HasKey("SOFTWARE\\Other"));
    // Parsing the formatted text again shows that the parent is really written out, and does not
    // live on in memory alone.
    EXPECT_EQ(registry::ParseHive(registry::FormatHive(hive), MachineRoot, "again").SubKeyNames("SOFTWARE"),
              (std::vector<std::string>{"Kelvane", "Other"}));
}

struct FormCase {
    const char* name;
    std::string (*encode)(const std::string&);
    const char* lineEnd;
    // When false, the last value line ends with the text itself, with no line end behind it.
    bool finalLineEnd;
};

class HiveTextForms : public ::testing::TestWithParam<FormCase> {};

TEST_P(HiveTextForms, KeepEncodingAndLineEnds)
{
    const auto& c = GetParam();
    const std::string le = c.lineEnd;
    const std::string lines = "Windows Registry Editor Version 5.00" + le + le + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kelvane\\Orvix]" +
                              le + "\"LastUser\"=\"zoë\"";
    const std::string original = c.encode(lines + (c.finalLineEnd ? le : ""));
    registry::Hive hive = registry::ParseHive(original, MachineRoot, "machine.reg");
    // A hive that was parsed and not changed must give back the very same bytes, including a
    // missing final line end.
    EXPECT_EQ(registry::FormatHive(hive), original);

    hive.SetValue(Orvix, "Tarnwell", registry::DwordValue(1));
    // The new line uses the line ends of the text. Where the final one was missing, it has to be
    // added before the new value, or both values would run together on one line; the result then
    // ends with a line end in either case.
    EXPECT_EQ(registry::FormatHive(hive), c.encode(lines + le + "\"Tarnwell\"=dword:00000001" + le));
}

INSTANTIATE_TEST_SUITE_P(
    Hive, HiveTextForms,
    ::testing::Values(FormCase{"Utf8Lf", [](const std::string& t) { return t; }, "\n", true},
                      FormCase{"Utf8WithBomCrLf", [](const std::string& t) { return "\xEF\xBB\xBF" + t; }, "\r\n", true},
                      FormCase{"Utf16CrLf", Utf16LeWithBom, "\r\n", true},
                      FormCase{"Utf16CrLfWithoutFinalLineEnd", Utf16LeWithBom, "\r\n", false},
                      FormCase{"Utf8LfWithoutFinalLineEnd", [](const std::string& t) { return t; }, "\n", false}),
    [](const ::testing::TestParamInfo<FormCase>& info) { return std::string(info.param.name); });

#ifndef _WIN32

// ---- hive files ----

using HiveFiles = regtest::ScratchRegistry;

TEST_F(HiveFiles, HandWrittenUtf16FileIsReadUntouchedAndGainsOnlyWhatIsWritten)
{
    const std::string machineFile = folder_ + "/machine.reg";
    const std::string original = Utf16LeWithBom(HandWritten);
    // The file has to be in place before the TOrvixReg below is created, as the test is about a
    // file that already exists.
    regtest::WriteFileBytes(machineFile, original);
    TOrvixReg reg;
    ASSERT_TRUE(reg.UsesMachineRoot());
    // The text has "shop" as the default database and SHOP as the key in the list, so the path is
    // found only if case is ignored between the two.
    EXPECT_EQ(reg.getLastUsedDBPath(true), "localhost:C:\\Data\\SHOP.FDB");
    // The fallback is 0, so a 1 shows that the value was read from the file.
    EXPECT_EQ(readRegInteger("Tarnwell", "", 0), 1);
    EXPECT_EQ(regtest::ReadFileBytes(machineFile), original) << "reading values that exist rewrote the file";

    reg.WriteInteger("Debug", "DebugLevel", 4);
    // The old content stays as a prefix, and the new block follows after a blank line. Encoding
    // the whole expected text at once also checks that there is one byte order mark and that the
    // addition is UTF-16 as well.
    EXPECT_EQ(regtest::ReadFileBytes(machineFile),
              Utf16LeWithBom(HandWritten + "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kelvane\\Orvix\\Debug]\r\n"
                                           "\"DebugLevel\"=dword:00000004\r\n"));
}

TEST_F(HiveFiles, TwoWritersAtOnceLoseNothingAndReadersSeeWholeFiles)
{
    constexpr int count = 200;
    // Returns the job for one process: 200 values named with its prefix, a0 to a199 or b0 to b199,
    // written through its own TOrvixReg. The names do not overlap, so a missing value means that
    // one writer overwrote the other's work.
    const auto writer = [](char prefix) {
        return [prefix] {
            TOrvixReg reg;
            for (int i = 0; i < count; ++i)
                reg.WriteInteger("Load", prefix + std::to_string(i), i);
            return 0;
        };
    };
    const std::string stopFile = folder_ + "/stop";
    const pid_t reader = ::fork();
    // The child has to leave through _exit. Otherwise it would carry on with the rest of the test
    // and run the exit handlers inherited from the parent.
    if (reader == 0) {
        // Every read during the writes must find a whole, parsable file.
        int reads = 0;
        // Reads at least once even if the stop file is already there, so the check cannot pass
        // without having looked.
        while (!std::filesystem::exists(stopFile) || reads == 0) {
            try {
                // The result is ignored, since only an exception counts as a failure. The reader
                // may run before the first write, so a key that does not exist yet must not throw
                // here.
                registry::OpenKey(Root::LocalMachine, regtest::SectionKey("Load"), registry::Access::Read);
            } catch (...) {
                ::_exit(1);
            }
            ++reads;
        }
        ::_exit(0);
    }
    // Writer b is forked before writer a is started below, so that the two overlap.
    const pid_t second = ::fork();
    if (second == 0)
        ::_exit(writer('b')());
    const int first = regtest::RunInChild(writer('a'));
    int secondStatus = 0;
    ::waitpid(second, &secondStatus, 0);
    // Must come after both writers are done and before the wait for the reader, which loops until
    // this file exists.
    regtest::WriteFileBytes(stopFile, "");
    int readerStatus = 0;
    ::waitpid(reader, &readerStatus, 0);

    EXPECT_EQ(first, 0);
    EXPECT_TRUE(WIFEXITED(secondStatus) && WEXITSTATUS(secondStatus) == 0);
    EXPECT_TRUE(WIFEXITED(readerStatus) && WEXITSTATUS(readerStatus) == 0) << "a reader met a partial file";
    auto key = registry::OpenKey(Root::LocalMachine, regtest::SectionKey("Load"), registry::Access::Read);
    ASSERT_TRUE(key);
    // Both writers change the same key in the same file, so 200 values each must add up to 400.
    EXPECT_EQ(key->ValueNames().size(), 2u * count);
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(key->ReadValue("a" + std::to_string(i)), registry::DwordValue(i));
        EXPECT_EQ(key->ReadValue("b" + std::to_string(i)), registry::DwordValue(i));
    }
    // Besides the hive file, its lock file and the test's own stop file, nothing may remain, such
    // as a temporary file from a write.
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "machine.reg" || name == "machine.reg.lock" || name == "stop") << "left behind: " << name;
    }
}

// In the three environment fields a null pointer means that the variable is not set, while ""
// means set but empty. The last two fields are the paths expected for the two roots.
struct LocationCase {
    const char* name;
    const char* registryDir;
    const char* xdgConfig;
    const char* home;
    const char* machine;
    const char* user;
};

class HiveLocations : public ::testing::TestWithParam<LocationCase> {
protected:
    void SetUp() override
    {
        // The environment belongs to the whole process, so its values are copied into strings
        // before a test changes them; pointers from getenv may not survive a later setenv.
        // Variables that are not set are left out of the list.
        for (const char* name : {"MERIDEL_REGISTRY_DIR", "XDG_CONFIG_HOME", "HOME"})
            if (const char* value = std::getenv(name))
                saved_.emplace_back(name, value);
    }
    void TearDown() override
    {
        // Everything is removed first and the saved values are put back afterwards, so a variable
        // that was missing before the test is missing again.
        for (const char* name : {"MERIDEL_REGISTRY_DIR", "XDG_CONFIG_HOME", "HOME"})
            ::unsetenv(name);
        for (const auto& [name, value] : saved_)
            ::setenv(name.c_str(), value.c_str(), 1);
    }
    static void Set(const char* name, const char* value)
    {
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_P(HiveLocations, FollowTheEnvironment)
{
    const auto& c = GetParam();
    Set("MERIDEL_REGISTRY_DIR", c.registryDir);
    Set("XDG_CONFIG_HOME", c.xdgConfig);
    Set("HOME", c.home);
    // The paths are asked for after the variables were set, so the lookup must follow the current
    // environment and not an answer kept from an earlier case.
    EXPECT_EQ(registry::HiveFileFor(Root::LocalMachine).path, c.machine);
    EXPECT_EQ(registry::HiveFileFor(Root::CurrentUser).path, c.user);
    EXPECT_EQ(registry::HiveFileFor(Root::LocalMachine).rootName, "HKEY_LOCAL_MACHINE");
    EXPECT_EQ(registry::HiveFileFor(Root::CurrentUser).rootName, "HKEY_CURRENT_USER");
}

// The registry directory, when given, holds both files. Without it the machine file has a fixed
// place, and the user file goes below XDG_CONFIG_HOME, or below .config in HOME. The last row
// covers two rules at once: an empty registry directory counts as not set, and the relative XDG
// path "conf" is passed over in favour of HOME.
INSTANTIATE_TEST_SUITE_P(
    Hive, HiveLocations,
    ::testing::Values(
        LocationCase{"RegistryDirHoldsBoth", "/srv/sample", "/x", "/home/a", "/srv/sample/machine.reg", "/srv/sample/user.reg"},
        LocationCase{"XdgConfigHome", nullptr, "/home/a/conf", "/home/a", "/etc/meridel2020/machine.reg",
                     "/home/a/conf/meridel2020/user.reg"},
        LocationCase{"HomeConfig", nullptr, nullptr, "/home/b", "/etc/meridel2020/machine.reg", "/home/b/.config/meridel2020/user.reg"},
        LocationCase{"RelativeXdgIsIgnored", "", "conf", "/home/c", "/etc/meridel2020/machine.reg",
                     "/home/c/.config/meridel2020/user.reg"}),
    [](const ::testing::TestParamInfo<LocationCase>& info) { return std::string(info.param.name); });

#endif

} // namespace
