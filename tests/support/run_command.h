// Runs a command of the build (tallyleaf) as a user would, with extra
// environment variables, and captures its exit status and output.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace tallyleaf::testing {

struct CommandResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

inline std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The folder of the built libraries and commands.
inline std::string BinaryFolder() {
    const char* fromTest = std::getenv("TALLYLEAF_BIN");
    return fromTest && *fromTest ? fromTest : TALLYLEAF_BINARY_DIR;
}

inline CommandResult RunCommand(const std::vector<std::string>& args,
                                const std::map<std::string, std::string>& environment,
                                const TempFolder& scratch) {
    std::string line = "env";
    for (const auto& [name, value] : environment) line += " " + name + "=" + ShellQuote(value);
    // The memcheck run starts every command under valgrind.
    if (const char* wrapper = std::getenv("TALLYLEAF_COMMAND_WRAPPER"); wrapper && *wrapper)
        line += " " + std::string(wrapper);
    for (const auto& arg : args) line += " " + ShellQuote(arg);
    const std::string out = scratch.file("command.out"), err = scratch.file("command.err");
    line += " </dev/null >" + ShellQuote(out) + " 2>" + ShellQuote(err);
    int status = std::system(line.c_str());
    CommandResult result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = TempFolder::read(out);
    result.err = TempFolder::read(err);
    return result;
}

}  // namespace tallyleaf::testing
