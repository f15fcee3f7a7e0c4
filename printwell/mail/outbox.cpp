// WriteToOutbox: the message as an .eml file in a folder, under a unique
// name it takes only once it is complete.
#include <fmt/format.h>
#include <time.h>

#include <ctime>
#include <filesystem>
#include <random>

#include "platform/atomic_file.h"
#include "printwell/mail/delivery.h"

namespace printwell::mail {

namespace {

[[noreturn]] void OutboxFailed(const std::string& folder, const char* what, std::error_code error) {
    MailFailed(
        fmt::format("Cannot write the e-mail into the outbox folder {}: {} ({}); nothing was sent. Check "
                    "that the folder exists and can be written.",
                    folder, what, error.message()));
}

// Six random letters and digits, so two messages of one second differ.
std::string UniquePart() {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
    std::string part(6, ' ');
    for (char& c : part) c = kAlphabet[pick(random)];
    return part;
}

}  // namespace

std::string WriteToOutbox(const Mail& mail, const std::string& folder, const std::string& baseName) {
    const std::string message = mail::ComposeMessage(mail, true);
    auto fail = [&](const char* what, std::error_code error) { OutboxFailed(folder, what, error); };
    // A hidden temporary name first: a pickup process sees the message only
    // once it is complete, under its final name.
    tallyleaf::platform::AtomicFile file((std::filesystem::path(folder) / (baseName + ".eml")).string());
    if (file.error()) fail("cannot create a file", file.error());
    if (std::error_code error = file.Write(message)) fail("writing failed", error);
    if (std::error_code error = file.Close(true)) fail("writing failed", error);
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string unique = UniquePart();
    std::error_code error;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string final =
            (std::filesystem::path(folder) / fmt::format("{}-{}-{}{}.eml", baseName, stamp, unique,
                                                         attempt ? fmt::format("-{}", attempt) : ""))
                .string();
        // Never replacing an existing message.
        error = file.Commit({.sync = true, .replace = false}, final);
        if (!error) return final;
        if (error != std::errc::file_exists) break;
    }
    OutboxFailed(folder, "cannot name the message", error);
}

}  // namespace printwell::mail
