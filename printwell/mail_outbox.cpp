// WriteToOutbox: the message as an .eml file in a folder, under a unique
// name it takes only once it is complete.
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "printwell/mail.h"

namespace printwell {

std::string WriteToOutbox(const Mail& mail, const std::string& folder, const std::string& baseName) {
    const std::string message = ComposeMessage(mail, true);
    auto fail = [&](const std::string& what, int error) {
        MailFailed(
            fmt::format("Cannot write the e-mail into the outbox folder {}: {} ({}); nothing was sent. Check "
                        "PRINTWELL_OUTPUT=email-outbox:DIR and that the folder exists and can be written.",
                        folder, what, std::strerror(error)));
    };
    // A hidden temporary name first: a pickup process sees the message only
    // once it is complete, under its final name.
    std::string temporary = (std::filesystem::path(folder) / ".printwell-XXXXXX").string();
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) fail("cannot create a file", errno);
    bool linked = false;
    auto cleanup = [&] { ::unlink(temporary.c_str()); };
    ::fchmod(fd, 0644);
    std::size_t written = 0;
    while (written < message.size()) {
        ssize_t n = ::write(fd, message.data() + written, message.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = errno;
            ::close(fd);
            cleanup();
            fail("writing failed", error);
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const int error = errno;
        cleanup();
        fail("writing failed", error);
    }
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string unique = temporary.substr(temporary.size() - 6);
    std::string final;
    for (int attempt = 0; attempt < 100 && !linked; ++attempt) {
        final = (std::filesystem::path(folder) / fmt::format("{}-{}-{}{}.eml", baseName, stamp, unique,
                                                             attempt ? fmt::format("-{}", attempt) : ""))
                    .string();
        // link() never replaces an existing message.
        if (::link(temporary.c_str(), final.c_str()) == 0)
            linked = true;
        else if (errno != EEXIST)
            break;
    }
    const int error = errno;
    cleanup();
    if (!linked) fail("cannot name the message", error);
    return final;
}

}  // namespace printwell
