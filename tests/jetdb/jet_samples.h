// The real Jet files the Jet reader is tested on: Monitor.mdb (Jet 4, from
// Debian's mrtg-contrib) and testodbc.mdb (Jet 3, from fp-units-db). The
// CTest fixture jet_sample_files fetches them into the build folder with
// scripts/fetch-jet-samples; a test that finds one missing fails and says
// how to get it, never skips.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace jetdb::testing {

inline std::string JetSample(const std::string& name) {
    std::string path = std::string(TALLYLEAF_JET_SAMPLES_DIR) + "/" + name;
    if (!std::filesystem::is_regular_file(path))
        throw std::runtime_error(
            "The Jet sample file " + path + " is missing. Run 'bash scripts/fetch-jet-samples " +
            TALLYLEAF_JET_SAMPLES_DIR + "' (it downloads mrtg-contrib and fp-units-db with " +
            "apt-get), or run the tests through ctest, whose jet_sample_files fixture does.");
    return path;
}

// The standard output of a shell command, and whether it exited with 0.
inline std::pair<bool, std::string> CommandOutput(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return {false, ""};
    std::string output;
    std::array<char, 4096> buffer{};
    while (size_t n = fread(buffer.data(), 1, buffer.size(), pipe.get())) output.append(buffer.data(), n);
    int status = pclose(pipe.release());
    return {WIFEXITED(status) && WEXITSTATUS(status) == 0, output};
}

}  // namespace jetdb::testing
