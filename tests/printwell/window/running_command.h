// A command of the build started in the background with an environment of
// the test's making (its display, its CUPS server), standard input from
// /dev/null and its output in files, so the test can drive its window while
// it runs and read its exit status and output afterwards. Killed and reaped
// if still running when the object goes.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_folder.h"

extern char** environ;

namespace printwell::testing {

class RunningCommand {
public:
    // `environment`: variables to set (a value of nullopt unsets one);
    // `folder`: the current folder it starts in (the test's when empty).
    RunningCommand(const std::vector<std::string>& args,
                   const std::map<std::string, std::optional<std::string>>& environment,
                   const std::string& outFile, const std::string& errFile, const std::string& folder = "")
        : outFile_(outFile), errFile_(errFile) {
        std::vector<std::string> variables;
        for (char** entry = environ; *entry; ++entry) {
            const std::string variable(*entry);
            if (!environment.count(variable.substr(0, variable.find('=')))) variables.push_back(variable);
        }
        for (const auto& [name, value] : environment)
            if (value) variables.push_back(name + "=" + *value);
        std::vector<char*> envp, argv;
        for (auto& v : variables) envp.push_back(v.data());
        envp.push_back(nullptr);
        std::vector<std::string> copy = args;
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~RunningCommand() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    RunningCommand(const RunningCommand&) = delete;
    RunningCommand& operator=(const RunningCommand&) = delete;

    bool Started() const { return pid_ > 0; }

    // The exit status once it has ended, -1 while it runs.
    int Poll() {
        if (status_) return *status_;
        int status = 0;
        if (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_)
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return status_.value_or(-1);
    }

    // Waits for the end: the exit status, or -1 when it did not end in time.
    int Wait(std::chrono::seconds patience = std::chrono::seconds(30)) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (Poll() < 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return Poll();
    }

    std::string Out() const { return tallyleaf::testing::TempFolder::read(outFile_); }
    std::string Err() const { return tallyleaf::testing::TempFolder::read(errFile_); }

private:
    std::string outFile_, errFile_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

}  // namespace printwell::testing
