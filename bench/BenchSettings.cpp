// One settings lookup on the export of a whole machine branch: 10,000 keys, about 650 KB, with the
// back office's keys last. The floor is the same file read whole and searched for the value once,
// with nothing parsed. Ends with a table in the form scripts/bench shows; --summary-only leaves out
// the benchmark library's own report.
#include "OrvixReg.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <streambuf>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int KeyCount = 10000;
// The path as the lookup returns it, with single backslashes; the .reg text below holds them
// doubled, as that format requires.
const std::string ExpectedPath = "localhost:C:\\Data\\SHOP.FDB";

// Owns a temporary folder with the export in it and points MERIDEL_REGISTRY_DIR at that folder, so
// it has to exist before a lookup runs. The destructor removes the folder but leaves the variable
// set.
class LargeExport {
public:
    LargeExport()
    {
        std::random_device random;
        // create_directory gives false when the name is taken, so the loop draws numbers until it
        // has made a folder of its own, which the destructor can then delete whole.
        do
            folder_ = fs::temp_directory_path() / ("meridel-bench-settings-" + std::to_string(random()));
        while (!fs::create_directory(folder_));
        std::ostringstream text;
        text << "Windows Registry Editor Version 5.00\r\n";
        // Other programs' keys first, as an export of all of SOFTWARE lists them.
        for (int k = 0; k < KeyCount - 3; ++k) {
            char key[160];
            // The three parts keep the keys distinct: k = 1234 gives Vendor01, App2, O34. The loop
            // writes 9,997 keys and the block after it the last three.
            std::snprintf(key, sizeof key, "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor%02d\\App%d\\O%02d]\r\n\"On\"=dword:1\r\n",
                          k / 1000, k / 100 % 10, k % 100);
            text << key;
        }
        text << "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kelvane\\Orvix]\r\n\"Tarnwell\"=dword:00000001\r\n"
             << "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kelvane\\Orvix\\Database]\r\n\"DefaultDatabase\"=\"shop\"\r\n"
             << "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kelvane\\Orvix\\Database\\List\\SHOP]\r\n"
             << "\"ServerPath\"=\"localhost:C:\\\\Data\\\\SHOP.FDB\"\r\n";
        bytes_ = text.str().size();
        std::ofstream((folder_ / "machine.reg").string(), std::ios::binary) << text.str();
        ::setenv("MERIDEL_REGISTRY_DIR", folder_.c_str(), 1);
    }
    ~LargeExport()
    {
        // The overload with an error code reports failure without throwing, which a destructor
        // must not do.
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    std::string File() const { return (folder_ / "machine.reg").string(); }
    std::size_t Bytes() const { return bytes_; }

private:
    fs::path folder_;
    std::size_t bytes_ = 0;
};

LargeExport& Export()
{
    static LargeExport large;
    return large;
}

void SettingsLookup(benchmark::State& state)
{
    // Called before reg is made so that the variable is already set, and before the loop so that
    // writing the file is not timed.
    Export();
    TOrvixReg reg;
    for (auto _ : state) {
        const std::string path = reg.getLastUsedDBPath(true);
        // A wrong answer marks the run as failed; it then leaves no median and main returns 1.
        if (path != ExpectedPath)
            state.SkipWithError(("the lookup gave '" + path + "'").c_str());
        benchmark::DoNotOptimize(path.data());
    }
}
BENCHMARK(SettingsLookup)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

void ReadAndSearchFloor(benchmark::State& state)
{
    const std::string file = Export().File();
    for (auto _ : state) {
        std::ifstream in(file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        // The value stands in the last key, so the search passes over nearly the whole text.
        const auto at = bytes.find("\"ServerPath\"=");
        if (at == std::string::npos)
            state.SkipWithError("the floor did not find the value");
        benchmark::DoNotOptimize(at);
    }
}
BENCHMARK(ReadAndSearchFloor)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

// Keeps the median of each benchmark while the console shows them as usual.
class MedianCollector : public benchmark::ConsoleReporter {
public:
    // The medians are kept under the bare function name, without the repetition suffix of the full
    // name, because main looks them up that way. Failed runs are left out.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" && !run.error_occurred)
                medians[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> medians;
};

std::string Fixed(double value, int digits, const char* unit)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f%s", digits, value, unit);
    return text;
}

class NullBuffer : public std::streambuf {
protected:
    // Returning the character means success to the stream, so it stays good while the text is
    // dropped.
    int overflow(int c) override { return c; }
};

} // namespace

int main(int argc, char** argv)
{
    bool summaryOnly = false;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        // Taken out here because the check for unrecognized arguments below would refuse it.
        if (std::string(argv[i]) == "--summary-only")
            summaryOnly = true;
        else
            args.push_back(argv[i]);
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    MedianCollector reporter;
    NullBuffer nothing;
    std::ostream quiet(&nothing);
    if (summaryOnly) {
        reporter.SetOutputStream(&quiet);
        reporter.SetErrorStream(&quiet);
    }
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto lookup = reporter.medians.find("SettingsLookup");
    const auto floor = reporter.medians.find("ReadAndSearchFloor");
    // A benchmark that failed, or that a filter left out, has no median, and without both there is
    // no ratio to print.
    if (lookup == reporter.medians.end() || floor == reporter.medians.end()) {
        std::fprintf(stderr, "bench_settings: a benchmark failed\n");
        return 1;
    }
    const std::string figure = "6 Settings lookup (getLastUsedDBPath) on a " + std::to_string(KeyCount) + "-key export of " +
                               std::to_string(Export().Bytes() / 1024) + " KB";
    const std::string program = Fixed(lookup->second, 2, " ms");
    const std::string floorText = Fixed(floor->second, 2, " ms") + " read and search";
    // A lookup of 12 ms over a floor of 4 ms prints as 3.0x.
    const std::string ratio = Fixed(lookup->second / floor->second, 1, "x");
    std::printf("\nSettings on a large export, medians of 3\n\n");
    std::printf("| %s | %s | %s | %s | %s | %s |\n", "Figure", "Program", "Floor", "Ratio", "Goal", "Met");
    std::printf("|---|---|---|---|---|---|\n");
    // The goal is checked on the unrounded time, so 49.999 ms prints as 50.00 ms and still says
    // yes. A missed goal shows only in the table; the exit code stays 0.
    std::printf("| %s | %s | %s | %s | %s | %s |\n\n", figure.c_str(), program.c_str(), floorText.c_str(), ratio.c_str(),
                "< 50 ms", lookup->second < 50.0 ? "yes" : "NO");
    return 0;
}
