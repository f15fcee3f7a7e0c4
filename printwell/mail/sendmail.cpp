// SendBySendmail: the message on the standard input of the local sendmail
// program (-t -i), run without a shell; its complaint is reported.
#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/write_all.h"
#include "printwell/mail/delivery.h"

extern char** environ;

namespace printwell::mail {

namespace {

// Writes all of `data` to a pipe with SIGPIPE held back, so a program that
// exits early gives an error here instead of ending the process.
bool WriteToPipe(int fd, const std::string& data) {
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    const bool alreadyPending = sigismember(&pending, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    const bool ok = !tallyleaf::platform::WriteAll(fd, data);
    if (!ok && !alreadyPending) {
        timespec none{0, 0};
        sigtimedwait(&pipeSignal, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return ok;
}

// Whether `program` can be run: a path must name an executable file, a bare
// name must be found in PATH. Asked before spawning, because posix_spawn may
// report a program it cannot run only as the child's exit status 127.
bool CanRun(const std::string& program) {
    if (program.empty()) return false;
    if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    std::string_view folders = path ? path : "/usr/bin:/bin";
    while (true) {
        const auto colon = folders.find(':');
        std::string_view folder = folders.substr(0, colon);
        if (folder.empty()) folder = ".";
        std::string candidate;
        candidate.append(folder).append(1, '/').append(program);
        if (::access(candidate.c_str(), X_OK) == 0) return true;
        if (colon == std::string_view::npos) return false;
        folders.remove_prefix(colon + 1);
    }
}

}  // namespace

void SendBySendmail(const Mail& mail, const MailSettings& settings) {
    const std::string message = mail::ComposeMessage(mail, false);
    const std::string& program = settings.sendmail;
    if (!CanRun(program))
        MailFailed(
            fmt::format("Cannot run \"{}\" to send the e-mail: no such program can be run; nothing was sent. "
                        "Install a mail transfer agent that provides sendmail, or name the program in "
                        "PRINTWELL_SENDMAIL.",
                        program));
    int input[2], errors[2];
    if (::pipe2(input, O_CLOEXEC) != 0)
        MailFailed(fmt::format("Cannot run {}: {}.", program, std::strerror(errno)));
    if (::pipe2(errors, O_CLOEXEC) != 0) {
        ::close(input[0]);
        ::close(input[1]);
        MailFailed(fmt::format("Cannot run {}: {}.", program, std::strerror(errno)));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, errors[1], 2);
    // No shell: the setting names a program, its arguments are fixed.
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>("-t"),
                               const_cast<char*>("-i"), nullptr};
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(errors[1]);
    if (spawned != 0) {
        ::close(input[1]);
        ::close(errors[0]);
        MailFailed(
            fmt::format("Cannot run \"{}\" to send the e-mail: {}; nothing was sent. Install a mail transfer "
                        "agent that provides sendmail, or name the program in PRINTWELL_SENDMAIL.",
                        program, std::strerror(spawned)));
    }
    const bool delivered = WriteToPipe(input[1], message);
    ::close(input[1]);
    std::string complaint;
    char buffer[512];
    for (ssize_t n; (n = ::read(errors[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (complaint.size() < 2000) complaint.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(errors[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    complaint.erase(std::find(complaint.begin(), complaint.end(), '\n'), complaint.end());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !delivered)
        MailFailed(
            fmt::format("\"{}\" did not take the e-mail ({}){}. Check the mail transfer agent or "
                        "PRINTWELL_SENDMAIL.",
                        program,
                        WIFEXITED(status) ? fmt::format("exit status {}", WEXITSTATUS(status))
                                          : fmt::format("ended by signal {}", WTERMSIG(status)),
                        complaint.empty() ? "" : ": " + complaint));
}

}  // namespace printwell::mail
