// Helpers of the installation and package tests: running the build's tools
// (cmake, cpack, dpkg-deb, ...), and using an installed tree as its user
// would: its own tallyleaf writes a sample database, a registry file of the
// test's own points "apppath" at it, and the sample tenant's statement is
// printed to a PDF and read back.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/machine_registry.h"
#include "support/run_command.h"
#include "support/temp_folder.h"

namespace tallyleaf::testing {

namespace fs = std::filesystem;

// A tool of the system or of the build, never under the memcheck wrapper
// (RunCommand puts that in front of the commands of the build).
inline CommandResult RunTool(const std::vector<std::string>& args, const TempFolder& scratch,
                             const std::map<std::string, std::string>& environment = {}) {
    std::string line = "env";
    for (const auto& [name, value] : environment) line += " " + name + "=" + ShellQuote(value);
    for (const auto& arg : args) line += " " + ShellQuote(arg);
    const std::string out = scratch.file("tool.out"), err = scratch.file("tool.err");
    line += " </dev/null >" + ShellQuote(out) + " 2>" + ShellQuote(err);
    const int status = std::system(line.c_str());
    CommandResult result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = TempFolder::read(out);
    result.err = TempFolder::read(err);
    return result;
}

// The files that must lie in the component folder of an installed tree:
// every shipped library and helper of this build, the definition, the logo
// and the month-end script.
inline std::vector<std::string> ComponentFolderFiles() {
    std::vector<std::string> files;
    std::string list = TALLYLEAF_SHIPPED_FILES;
    for (std::size_t start = 0; start <= list.size();) {
        auto end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        if (end > start) files.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    for (const char* file : {"RentSummary.rdn", "reportlogo.bmp", "tallyleaf-month-end"})
        files.push_back(file);
    return files;
}

struct PrintedStatement {
    CommandResult print;
    std::string pdfText;
    std::string registry;  // the registry file after the run
};

// What the user of the tree at `prefix` (holding bin/tallyleaf) gets when
// printing the sample tenant's statement for 2026.
inline PrintedStatement PrintSampleStatement(const fs::path& prefix, const TempFolder& work) {
    const std::string tallyleaf = (prefix / "bin" / "tallyleaf").string();
    const std::map<std::string, std::string> environment{{"LC_ALL", "C"},
                                                         {"TALLYLEAF_REGISTRY", work.file("registry.reg")},
                                                         {"TALLYLEAF_USER_REGISTRY", work.file("user.reg")},
                                                         {"PRINTWELL_OUTPUT", ""},
                                                         {"PRINTWELL_TRACE", ""}};
    PrintedStatement statement;
    if (!fs::exists(work.file("property.mdb"))) {
        auto made = RunCommand({tallyleaf, "sample-db", work.file("property.mdb"), "--tenants", "5"},
                               environment, work);
        EXPECT_EQ(made.exitCode, 0) << made.out << made.err;
        work.write("registry.reg", tallyleaf::testing::MachineRegistryWithAppPath(work.str()));
    }
    const std::string pdf = work.file("statement.pdf");
    fs::remove(pdf);
    statement.print = RunCommand({tallyleaf, "print", "RentSummary", "--tenant", "O'BRIEN01", "--from",
                                  "2026-01-01", "--to", "2026-12-31", "--output", "pdf:" + pdf},
                                 environment, work);
    if (fs::exists(pdf)) {
        auto text = RunTool({"pdftotext", "-layout", pdf, "-"}, work);
        EXPECT_EQ(text.exitCode, 0) << text.err;
        statement.pdfText = text.out;
    }
    statement.registry = TempFolder::read(work.file("registry.reg"));
    return statement;
}

// The run paths (RPATH, RUNPATH) an ELF file names, "" when it is no ELF file.
inline std::vector<std::string> RunPaths(const fs::path& file, const TempFolder& scratch) {
    auto dynamic = RunTool({"readelf", "-d", file.string()}, scratch);
    std::vector<std::string> paths;
    std::size_t at = 0;
    while ((at = dynamic.out.find("path: [", at)) != std::string::npos) {
        at += 7;
        paths.push_back(dynamic.out.substr(at, dynamic.out.find(']', at) - at));
    }
    return paths;
}

}  // namespace tallyleaf::testing
