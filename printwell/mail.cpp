// Mail composition (GMime) and delivery (libcurl SMTP, outbox file, sendmail).
#include "printwell/mail.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <gmime/gmime.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <vector>

#include "platform/thread_environment.h"
#include "printwell/errors.h"
#include "printwell/gobject_ptr.h"

extern char** environ;

namespace printwell {
namespace {

void InitialiseLibraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        g_mime_init();
        curl_global_init(CURL_GLOBAL_DEFAULT);
    });
}

std::string HostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || !name[0]) return "localhost";
    return name;
}

// Through the platform, so a batch worker's own values are seen.
std::string Env(const char* name, std::string fallback = {}) {
    const std::optional<std::string> value = tallyleaf::platform::EnvironmentVariable(name);
    return value && !value->empty() ? *value : fallback;
}

[[noreturn]] void MailFailed(const std::string& what) { Raise(errors::kEmailFailed, what); }

}  // namespace

MailSettings ReadMailSettings() {
    MailSettings settings;
    settings.from = Env("PRINTWELL_MAIL_FROM");
    settings.smtpUrl = Env("PRINTWELL_SMTP_URL");
    settings.smtpUser = Env("PRINTWELL_SMTP_USER");
    settings.smtpPasswordFile = Env("PRINTWELL_SMTP_PASSWORD_FILE");
    settings.smtpCaFile = Env("PRINTWELL_SMTP_CA_FILE");
    settings.sendmail = Env("PRINTWELL_SENDMAIL", settings.sendmail);
    return settings;
}

std::string CheckAddress(const std::string& text, const char* role) {
    InitialiseLibraries();
    auto refuse = [&](const char* why) {
        Raise(errors::kBadEmailAddress,
              fmt::format("The {} e-mail address \"{}\" {}; nothing was sent. Correct the address.", role,
                          text, why));
    };
    if (text.find_first_not_of(" \t") == std::string::npos) refuse("is empty");
    if (std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; }))
        refuse("contains control characters");
    GObjectPtr<InternetAddressList> list(internet_address_list_parse(nullptr, text.c_str()));
    if (!list || internet_address_list_length(list.get()) != 1) refuse("is not one address");
    InternetAddress* address = internet_address_list_get_address(list.get(), 0);
    if (!INTERNET_ADDRESS_IS_MAILBOX(address)) refuse("is a group, not one address");
    const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address));
    const std::string mailbox = addr ? addr : "";
    const auto at = mailbox.find('@');
    if (at == std::string::npos || at == 0 || at + 1 == mailbox.size() ||
        mailbox.find('@', at + 1) != std::string::npos ||
        mailbox.find_first_of(" \t<>\"") != std::string::npos)
        refuse("is not a valid address");
    return mailbox;
}

std::string ComposeMessage(const Mail& mail, bool crlf) {
    InitialiseLibraries();
    GObjectPtr<GMimeMessage> message(g_mime_message_new(TRUE));
    GObjectPtr<InternetAddressList> from(internet_address_list_parse(nullptr, mail.from.c_str()));
    if (from) internet_address_list_append(g_mime_message_get_from(message.get()), from.get());
    g_mime_message_add_mailbox(message.get(), GMIME_ADDRESS_TYPE_TO, nullptr, mail.to.c_str());
    // A line break in the subject would start a header of its own.
    std::string subject = mail.subject;
    std::replace_if(
        subject.begin(), subject.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; }, ' ');
    g_mime_message_set_subject(message.get(), subject.c_str(), "utf-8");
    std::unique_ptr<GDateTime, decltype(&g_date_time_unref)> now(g_date_time_new_now_local(),
                                                                 &g_date_time_unref);
    g_mime_message_set_date(message.get(), now.get());
    std::random_device random;
    const std::string id = fmt::format("printwell.{:x}.{:x}@{}", std::time(nullptr), random(), HostName());
    g_mime_message_set_message_id(message.get(), id.c_str());

    GObjectPtr<GMimeMultipart> parts(g_mime_multipart_new_with_subtype("mixed"));
    GObjectPtr<GMimeTextPart> body(g_mime_text_part_new_with_subtype("plain"));
    g_mime_text_part_set_text(body.get(), mail.body.c_str());
    g_mime_text_part_set_charset(body.get(), "utf-8");
    g_mime_multipart_add(parts.get(), GMIME_OBJECT(body.get()));

    GObjectPtr<GMimePart> attachment(g_mime_part_new_with_type("application", "pdf"));
    g_mime_part_set_filename(attachment.get(), mail.attachmentName.c_str());
    GObjectPtr<GMimeStream> stream(
        g_mime_stream_mem_new_with_buffer(mail.attachment.data(), mail.attachment.size()));
    GObjectPtr<GMimeDataWrapper> content(
        g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(attachment.get(), content.get());
    g_mime_part_set_content_encoding(attachment.get(), GMIME_CONTENT_ENCODING_BASE64);
    g_mime_multipart_add(parts.get(), GMIME_OBJECT(attachment.get()));
    g_mime_message_set_mime_part(message.get(), GMIME_OBJECT(parts.get()));

    std::unique_ptr<GMimeFormatOptions, decltype(&g_mime_format_options_free)> format(
        g_mime_format_options_new(), &g_mime_format_options_free);
    g_mime_format_options_set_newline_format(format.get(),
                                             crlf ? GMIME_NEWLINE_FORMAT_DOS : GMIME_NEWLINE_FORMAT_UNIX);
    GCharPtr text(g_mime_object_to_string(GMIME_OBJECT(message.get()), format.get()));
    return text ? std::string(text.get()) : std::string();
}

// ------------------------------------------------------------------ SMTP

namespace {

struct CurlFree {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

struct Upload {
    const std::string& data;
    std::size_t sent = 0;
};

std::size_t ReadUpload(char* buffer, std::size_t size, std::size_t count, void* closure) {
    auto* upload = static_cast<Upload*>(closure);
    const std::size_t chunk = std::min(size * count, upload->data.size() - upload->sent);
    std::memcpy(buffer, upload->data.data() + upload->sent, chunk);
    upload->sent += chunk;
    return chunk;
}

// "smtp://host:port" for messages: never the user or a password.
std::string DisplayUrl(CURLU* url) {
    char *scheme = nullptr, *host = nullptr, *port = nullptr;
    curl_url_get(url, CURLUPART_SCHEME, &scheme, 0);
    curl_url_get(url, CURLUPART_HOST, &host, 0);
    curl_url_get(url, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT);
    std::string shown = fmt::format("{}://{}{}{}", scheme ? scheme : "?", host ? host : "?", port ? ":" : "",
                                    port ? port : "");
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
    return shown;
}

std::string ReadPassword(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        MailFailed(
            fmt::format("Cannot read the SMTP password file {} ({}) named by PRINTWELL_SMTP_PASSWORD_FILE; "
                        "nothing was sent.",
                        path, std::strerror(errno)));
    std::string password;
    std::getline(file, password);
    if (!password.empty() && password.back() == '\r') password.pop_back();
    return password;
}

}  // namespace

void SendBySmtp(const Mail& mail, const MailSettings& settings) {
    InitialiseLibraries();
    if (settings.smtpUrl.empty())
        MailFailed(
            "E-mail by SMTP needs the server: set PRINTWELL_SMTP_URL (smtp://host:port or "
            "smtps://host:port); "
            "nothing was sent.");
    std::unique_ptr<CURLU, UrlFree> url(curl_url());
    if (curl_url_set(url.get(), CURLUPART_URL, settings.smtpUrl.c_str(), 0) != CURLUE_OK)
        MailFailed(
            "PRINTWELL_SMTP_URL is not a valid URL (use smtp://host:port or smtps://host:port); nothing was "
            "sent.");
    char* scheme = nullptr;
    curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0);
    const std::string kind = scheme ? scheme : "";
    curl_free(scheme);
    char* embedded = nullptr;
    const bool hasPassword = curl_url_get(url.get(), CURLUPART_PASSWORD, &embedded, 0) == CURLUE_OK;
    curl_free(embedded);
    const std::string shown = DisplayUrl(url.get());
    if (kind != "smtp" && kind != "smtps")
        MailFailed(fmt::format(
            "PRINTWELL_SMTP_URL must start with smtp:// or smtps://, not {}://; nothing was sent.", kind));
    if (hasPassword)
        MailFailed(
            "PRINTWELL_SMTP_URL must not hold a password: put it in a file and name the file in "
            "PRINTWELL_SMTP_PASSWORD_FILE; nothing was sent.");

    const std::string message = ComposeMessage(mail, true);
    std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
    if (!curl)
        MailFailed("Cannot start an SMTP session (libcurl could not be initialised); nothing was sent.");
    char errorText[CURL_ERROR_SIZE] = {};
    const std::string sender = "<" + CheckAddress(mail.from, "sender") + ">";
    const std::string recipient = "<" + mail.to + ">";
    std::unique_ptr<curl_slist, SlistFree> recipients(curl_slist_append(nullptr, recipient.c_str()));
    Upload upload{message};
    std::string password;
    curl_easy_setopt(curl.get(), CURLOPT_URL, settings.smtpUrl.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 20L);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 300L);
    // STARTTLS whenever the server offers it (smtps:// is TLS from the start).
    curl_easy_setopt(curl.get(), CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
    if (!settings.smtpCaFile.empty())
        curl_easy_setopt(curl.get(), CURLOPT_CAINFO, settings.smtpCaFile.c_str());
    if (!settings.smtpUser.empty()) {
        curl_easy_setopt(curl.get(), CURLOPT_USERNAME, settings.smtpUser.c_str());
        if (!settings.smtpPasswordFile.empty()) {
            password = ReadPassword(settings.smtpPasswordFile);
            curl_easy_setopt(curl.get(), CURLOPT_PASSWORD, password.c_str());
        }
    }
    curl_easy_setopt(curl.get(), CURLOPT_MAIL_FROM, sender.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_MAIL_RCPT, recipients.get());
    curl_easy_setopt(curl.get(), CURLOPT_READFUNCTION, &ReadUpload);
    curl_easy_setopt(curl.get(), CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl.get(), CURLOPT_UPLOAD, 1L);
    const CURLcode result = curl_easy_perform(curl.get());
    std::fill(password.begin(), password.end(), '\0');
    if (result != CURLE_OK) {
        long reply = 0;
        curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &reply);
        MailFailed(fmt::format(
            "The SMTP server {} did not take the e-mail to {}: {}{}. Check PRINTWELL_SMTP_URL and "
            "that the server is running.",
            shown, mail.to, errorText[0] ? errorText : curl_easy_strerror(result),
            reply ? fmt::format(" (reply {})", reply) : ""));
    }
}

// ---------------------------------------------------------------- outbox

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

// -------------------------------------------------------------- sendmail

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
    bool ok = true;
    for (std::size_t written = 0; written < data.size();) {
        ssize_t n = ::write(fd, data.data() + written, data.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    if (!ok && !alreadyPending) {
        timespec none{0, 0};
        sigtimedwait(&pipeSignal, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return ok;
}

}  // namespace

namespace {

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
        std::string folder(folders.substr(0, colon));
        if (folder.empty()) folder = ".";
        if (::access((folder + "/" + program).c_str(), X_OK) == 0) return true;
        if (colon == std::string_view::npos) return false;
        folders.remove_prefix(colon + 1);
    }
}

}  // namespace

void SendBySendmail(const Mail& mail, const MailSettings& settings) {
    const std::string message = ComposeMessage(mail, false);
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
            fmt::format("\"{}\" did not take the e-mail to {} ({}){}. Check the mail transfer agent or "
                        "PRINTWELL_SENDMAIL.",
                        program, mail.to,
                        WIFEXITED(status) ? fmt::format("exit status {}", WEXITSTATUS(status))
                                          : fmt::format("ended by signal {}", WTERMSIG(status)),
                        complaint.empty() ? "" : ": " + complaint));
}

}  // namespace printwell
