#pragma once
// Runs the real program and reads its peak memory once it has settled after loading.
#include <filesystem>

struct ProgramPeak {
    long vmHwmKiB = 0;        // the peak resident set, from /proc/<pid>/status
    double secondsToIdle = 0; // from start until its CPU time stopped growing
};

// Starts `program` offscreen with the settings in `registryFolder`, waits until it has used no CPU
// for a while (the loaded window waiting for input), reads its peak and ends it.
ProgramPeak RunProgramUntilIdle(const std::filesystem::path& program, const std::filesystem::path& registryFolder);
