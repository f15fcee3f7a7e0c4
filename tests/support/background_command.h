// A command of the build started in the background, for the tests that
// signal it while it runs: standard input from /dev/null, standard output and
// error into files of the scratch folder, the test's environment with the
// given variables over it. Ended (SIGKILL) and reaped if the test leaves it
// running.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/temp_folder.h"

extern char** environ;

namespace tallyleaf::testing {

class BackgroundCommand {
public:
    BackgroundCommand(std::vector<std::string> args, const std::map<std::string, std::string>& environment,
                      const TempFolder& scratch, const std::string& name = "background")
        : out_(scratch.file(name + ".out")), err_(scratch.file(name + ".err")) {
        for (char** variable = environ; *variable; ++variable) {
            const std::string entry = *variable;
            if (!environment.count(entry.substr(0, entry.find('=')))) environment_.push_back(entry);
        }
        for (const auto& [name, value] : environment) environment_.push_back(name + "=" + value);
        std::vector<char*> argv, envp;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        for (auto& entry : environment_) envp.push_back(entry.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The command gets the signal handling a shell gives it, whatever
        // the test runner set up: nothing blocked, nothing ignored.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none, stops;
        sigemptyset(&none);
        sigemptyset(&stops);
        sigaddset(&stops, SIGINT);
        sigaddset(&stops, SIGTERM);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &stops);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        const int error = posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data());
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0)
            throw std::runtime_error(std::string("cannot start ") + argv[0] + ": " + std::strerror(error));
    }
    ~BackgroundCommand() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            Wait();
        }
    }
    BackgroundCommand(const BackgroundCommand&) = delete;
    BackgroundCommand& operator=(const BackgroundCommand&) = delete;

    void Signal(int signal) const { ::kill(pid_, signal); }
    // The command's process (until it is waited for); for a command that
    // leads a process group of its own (started through setsid), -Pid()
    // signals the whole group, as Ctrl-C on a terminal does.
    pid_t Pid() const { return pid_; }

    // Waits for the command to end; its wait status.
    int Wait() {
        if (pid_ > 0) {
            while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
            }
            pid_ = -1;
        }
        return status_;
    }

    std::string Out() const { return TempFolder::read(out_); }
    std::string Err() const { return TempFolder::read(err_); }

private:
    std::string out_, err_;
    std::vector<std::string> environment_;
    pid_t pid_ = -1;
    int status_ = -1;
};

}  // namespace tallyleaf::testing
