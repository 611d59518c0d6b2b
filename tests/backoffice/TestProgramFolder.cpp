/*
 * Checks which folder FindProgramFolder picks for an executable path, and that InitProgramFolder
 * makes its choice readable through GetProgramFolder. A table row says what the registry setting
 * names and which folders get a marker file; the fixture builds the tree in a scratch folder, and
 * the test body writes the setting and markers before it asks. As the rows show, the folder in the
 * setting wins if it holds OrvixMain.exe, then the executable's own folder on the same condition,
 * and failing both the executable's parent folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "PathHelpers.h"
#include "ProgramFolder.h"
#include "RegistryTestSupport.h"

using registry::Root;

namespace {

namespace fs = std::filesystem;

// Folders of the fixture, as texts: "orvix" holds the back office, "bin" the executable, "app" is
// the executable's parent.
enum class Place { None, Orvix, OrvixWithSeparator, Missing, Bin, App };

struct FolderCase {
    const char* name;
    std::optional<Place> setting;   // a REG_SZ "ProgramFolder" naming that place
    bool settingAsNumber;           // a "ProgramFolder" of the wrong type instead
    bool markerInOrvix;
    bool markerInBin;
    Place expected;
};

class ProgramFolderCases : public regtest::ScratchRegistry, public ::testing::WithParamInterface<FolderCase> {
protected:
    void SetUp() override
    {
        regtest::ScratchRegistry::SetUp();
        // A skip raised in the base SetUp ends that method alone and control comes back here, so
        // without this check the folders would be built on a fixture that is not ready.
        if (IsSkipped())
            return;
        std::string base = fs::path(folder_).string();
        // Paths are compared as texts, so a separator left at the end of the base would be doubled
        // in front of "work".
        while (!base.empty() && base.back() == PathSeparator)
            base.pop_back();
        base_ = base + PathSeparator + "work";
        // Creating Bin creates App on the way, as its parent. Missing gets no folder, which is
        // what its case relies on.
        fs::create_directories(fs::path(Folder(Place::Orvix)));
        fs::create_directories(fs::path(Folder(Place::Bin)));
    }

    std::string Folder(Place place) const
    {
        switch (place) {
        case Place::Orvix: return base_ + PathSeparator + "orvix";
        case Place::OrvixWithSeparator: return base_ + PathSeparator + "orvix" + PathSeparator;
        case Place::Missing: return base_ + PathSeparator + "gone";
        case Place::Bin: return base_ + PathSeparator + "app" + PathSeparator + "bin";
        case Place::App: return base_ + PathSeparator + "app";
        case Place::None: break;
        }
        return {};
    }

    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the lookup runs.
    static void Touch(const std::string& path) { std::ofstream(fs::path(path)) << "MZ"; }

    std::string base_;
};

TEST_P(ProgramFolderCases, FindsTheBackOfficeFolder)
{
    const auto& c = GetParam();
    const Root root = ActiveRoot();
    if (c.setting)
        regtest::Store(root, "", "ProgramFolder", registry::StringValue(Folder(*c.setting)));
    if (c.settingAsNumber)
        regtest::Store(root, "", "ProgramFolder", registry::DwordValue(1));
    if (c.markerInOrvix)
        Touch(Folder(Place::Orvix) + PathSeparator + "OrvixMain.exe");
    if (c.markerInBin)
        Touch(Folder(Place::Bin) + PathSeparator + "OrvixMain.exe");

    const std::string exePath = Folder(Place::Bin) + PathSeparator + "Meridel2020.exe";
    // Exactly one separator is expected at the end, also when the setting already ended in one.
    EXPECT_EQ(FindProgramFolder(exePath), Folder(c.expected) + PathSeparator);

    // The read stores what it found: the setting itself, or an empty text when there was none.
    if (!c.setting && !c.settingAsNumber) {
        EXPECT_EQ(regtest::Stored(root, "", "ProgramFolder"), registry::StringValue(""));
    }
}

INSTANTIATE_TEST_SUITE_P(
    ProgramFolder, ProgramFolderCases,
    ::testing::Values(FolderCase{"SettingWithMarkerWins", Place::Orvix, false, true, true, Place::Orvix},
                      FolderCase{"SettingWithTrailingSeparator", Place::OrvixWithSeparator, false, true, false, Place::Orvix},
                      FolderCase{"SettingWithoutMarkerFallsBackToExeFolder", Place::Orvix, false, false, true, Place::Bin},
                      FolderCase{"SettingNamingMissingFolder", Place::Missing, false, false, true, Place::Bin},
                      FolderCase{"NoMarkerAnywhereGivesExeParent", Place::Orvix, false, false, false, Place::App},
                      FolderCase{"MissingSettingUsesExeFolder", std::nullopt, false, true, true, Place::Bin},
                      FolderCase{"SettingOfWrongTypeIsPassedOver", std::nullopt, true, true, true, Place::Bin}),
    [](const ::testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.name); });

// Reuses the folder tree for a plain TEST_F, where GetParam has no value; SetUp and Folder
// therefore must not use the parameter.
class ProgramFolderAtStart : public ProgramFolderCases {};

TEST_F(ProgramFolderAtStart, InitStoresTheFolderFound)
{
    regtest::Store(ActiveRoot(), "", "ProgramFolder", registry::StringValue(Folder(Place::Orvix)));
    Touch(Folder(Place::Orvix) + PathSeparator + "OrvixMain.exe");
    InitProgramFolder();
    EXPECT_EQ(GetProgramFolder(), Folder(Place::Orvix) + PathSeparator);
    // The folder outlives the test body, so it is emptied for the tests that run after this one.
    // The checks above are EXPECTs, so this line is reached even when one fails.
    SetProgramFolder({});
}

} // namespace
