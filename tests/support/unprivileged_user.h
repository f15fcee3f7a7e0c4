// Work done as a user without the test's rights. CI runs the tests as root,
// for whom no permission stops a write, so a child process gives up root
// as `setpriv --reuid=UID --regid=GID --clear-groups` does (setgroups,
// setresgid, setresuid) and does the work as that user; the kernel then
// refuses what the user may not do. A test run by another user does the
// work as that user, in a child all the same.
#pragma once

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

namespace tallyleaf::testing {

struct UnprivilegedUser {
    uid_t uid;
    gid_t gid;
    std::string Setpriv() const {
        return "--reuid=" + std::to_string(uid) + " --regid=" + std::to_string(gid) + " --clear-groups";
    }
};
// "nobody", and a second user the system need not know.
inline const UnprivilegedUser kNobody{65534, 65534};
inline const UnprivilegedUser kAnotherUser{65533, 65533};

inline bool RunningAsRoot() { return ::geteuid() == 0; }

// Lets `user` write the folder or file (its owner from now on, when root).
inline void GiveTo(const std::string& path, const UnprivilegedUser& user) {
    if (RunningAsRoot() && ::chown(path.c_str(), user.uid, user.gid) != 0) std::perror(path.c_str());
}

// Runs `work` in a child process as `user`. `work` answers what went wrong
// ("" when everything held); so does RunAs, with the child's answer or how
// the child failed.
inline std::string RunAs(const UnprivilegedUser& user, const std::function<std::string()>& work) {
    int channel[2];
    if (::pipe(channel) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child < 0) return "no fork";
    if (child == 0) {
        ::close(channel[0]);
        std::string failures;
        if (RunningAsRoot() &&
            (::setgroups(0, nullptr) != 0 || ::setresgid(user.gid, user.gid, user.gid) != 0 ||
             ::setresuid(user.uid, user.uid, user.uid) != 0)) {
            failures = "cannot become user " + std::to_string(user.uid);
        } else if (::geteuid() == 0) {
            failures = "still root";
        } else {
            failures = work();
        }
        std::size_t done = 0;
        while (done < failures.size()) {
            const ssize_t n = ::write(channel[1], failures.data() + done, failures.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string answer;
    char buffer[4096];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        answer.append(buffer, static_cast<std::size_t>(n));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) answer += "the child process did not end normally";
    return answer;
}

}  // namespace tallyleaf::testing
