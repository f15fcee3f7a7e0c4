// SendBySmtp: the message uploaded to an SMTP server with libcurl (STARTTLS
// when offered, or smtps://), logging in with the password from its file,
// to every recipient at once. A recipient the server refuses is named; a
// server that cannot be reached is told apart (kEmailUnreachable), so a
// batch can stop trying.
#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string_view>

#include "printwell/mail/delivery.h"

namespace printwell::mail {
namespace {

void InitialiseCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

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

// What the conversation showed of a failure: the server's first reply
// that refused something (4xx or 5xx), and the recipient when it refused a
// RCPT command. Only RCPT commands are looked at; nothing else the client
// sends (the login above all) is kept.
struct Conversation {
    std::string recipient;         // of the command being answered, when it is RCPT TO
    std::string refusal;           // the first refusing reply line
    std::string refusedRecipient;  // the recipient it refused, if any
};

std::string LineOf(const char* data, std::size_t size) {
    std::string line(data, std::min<std::size_t>(size, 300));
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    return line;
}

int Watch(CURL*, curl_infotype type, char* data, std::size_t size, void* closure) {
    auto* conversation = static_cast<Conversation*>(closure);
    if (type == CURLINFO_HEADER_OUT) {
        constexpr std::string_view kRcpt = "RCPT TO:<";
        const std::string_view command(data, size);
        conversation->recipient.clear();
        if (command.starts_with(kRcpt)) {
            const std::string_view rest = command.substr(kRcpt.size());
            conversation->recipient = std::string(rest.substr(0, rest.find('>')));
        }
    } else if (type == CURLINFO_HEADER_IN && conversation->refusal.empty() && size >= 3 &&
               (data[0] == '4' || data[0] == '5')) {
        conversation->refusal = LineOf(data, size);
        conversation->refusedRecipient = conversation->recipient;
    }
    return 0;
}

// Failures that mean the server was never reached: the next message would
// fail the same.
bool Unreachable(CURLcode result, CURL* curl) {
    if (result == CURLE_COULDNT_RESOLVE_HOST || result == CURLE_COULDNT_CONNECT) return true;
    if (result != CURLE_OPERATION_TIMEDOUT) return false;
    curl_off_t connected = 0;
    curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connected);
    return connected == 0;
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

// What to tell the user when the server did not take the message: the
// cause in words for a login that is needed or refused and a certificate
// that cannot be trusted, with the setting to change.
std::string SmtpFailure(CURLcode result, long reply, const std::string& why, const std::string& server,
                        const std::string& refusal, const MailSettings& settings) {
    const std::string replied = reply ? fmt::format(", reply {}", reply) : "";
    if (reply == 530)
        return fmt::format(
            "The SMTP server {} requires a login ({}{}): set PRINTWELL_SMTP_USER and "
            "PRINTWELL_SMTP_PASSWORD_FILE; nothing was sent.",
            server, why, replied);
    if (reply == 535 || result == CURLE_LOGIN_DENIED)
        return fmt::format(
            "The SMTP server {} refused the login of \"{}\": wrong user name or password ({}{}). Check "
            "PRINTWELL_SMTP_USER and the password in {} (PRINTWELL_SMTP_PASSWORD_FILE); nothing was sent.",
            server, settings.smtpUser, why, replied, settings.smtpPasswordFile);
    if (result == CURLE_PEER_FAILED_VERIFICATION)
        return fmt::format(
            "The certificate of the SMTP server {} cannot be trusted ({}). If the server's certificate comes "
            "from a private certificate authority, name that authority's certificate file in "
            "PRINTWELL_SMTP_CA_FILE{}; nothing was sent.",
            server, why,
            settings.smtpCaFile.empty() ? std::string() : fmt::format(" (now {})", settings.smtpCaFile));
    if (result == CURLE_SSL_CACERT_BADFILE)
        return fmt::format(
            "The certificate file {} named by PRINTWELL_SMTP_CA_FILE cannot be read ({}). Name a file of "
            "PEM certificates; nothing was sent.",
            settings.smtpCaFile, why);
    return fmt::format(
        "The SMTP server {} did not take the e-mail: {}{}; nothing was sent. Check PRINTWELL_SMTP_URL, the "
        "login settings and that the server is running.",
        server, why,
        !refusal.empty() ? fmt::format(" (the server said: {})", refusal)
        : reply          ? fmt::format(" (reply {})", reply)
                         : std::string());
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
    InitialiseCurl();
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

    // The password is read only from its file: a user without one would log
    // in with no password at all, which no server takes.
    if (!settings.smtpUser.empty() && settings.smtpPasswordFile.empty())
        MailFailed(fmt::format(
            "PRINTWELL_SMTP_USER is set ({}) but PRINTWELL_SMTP_PASSWORD_FILE is not: the password is read "
            "only from a file. Put it in a file that only you may read and name the file in "
            "PRINTWELL_SMTP_PASSWORD_FILE; nothing was sent.",
            settings.smtpUser));

    const std::string message = mail::ComposeMessage(mail, true);
    std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
    if (!curl)
        MailFailed("Cannot start an SMTP session (libcurl could not be initialised); nothing was sent.");
    char errorText[CURL_ERROR_SIZE] = {};
    const std::string sender = "<" + mail::CheckAddress(mail.from, "sender", {}) + ">";
    std::unique_ptr<curl_slist, SlistFree> recipients;
    for (const std::string& to : mail.to) {
        curl_slist* longer = curl_slist_append(recipients.get(), ("<" + to + ">").c_str());
        if (!longer) MailFailed("Cannot start an SMTP session (out of memory); nothing was sent.");
        (void)recipients.release();
        recipients.reset(longer);
    }
    Upload upload{message};
    Conversation conversation;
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
    // The conversation is watched for the failure's message only.
    curl_easy_setopt(curl.get(), CURLOPT_DEBUGFUNCTION, &Watch);
    curl_easy_setopt(curl.get(), CURLOPT_DEBUGDATA, &conversation);
    curl_easy_setopt(curl.get(), CURLOPT_VERBOSE, 1L);
    const CURLcode result = curl_easy_perform(curl.get());
    std::fill(password.begin(), password.end(), '\0');
    if (result == CURLE_OK) return;
    long reply = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &reply);
    if (Unreachable(result, curl.get())) {
        // libcurl's own text holds the milliseconds it waited; its code and
        // the system's reason read the same for every message of a batch.
        long systemError = 0;
        curl_easy_getinfo(curl.get(), CURLINFO_OS_ERRNO, &systemError);
        MailFailed(fmt::format("The SMTP server {} cannot be reached ({}{}); nothing was sent. Check "
                               "PRINTWELL_SMTP_URL and that the server is running.",
                               shown, curl_easy_strerror(result),
                               systemError ? ": " + std::string(std::strerror(static_cast<int>(systemError)))
                                           : std::string()),
                   errors::kEmailUnreachable);
    }
    if (!conversation.refusedRecipient.empty() && conversation.refusal.front() == '5')
        MailFailed(
            fmt::format("The SMTP server {} refused the recipient {}: {}; nothing was sent. Correct "
                        "the address.",
                        shown, conversation.refusedRecipient, conversation.refusal));
    const std::string why = errorText[0] ? errorText : curl_easy_strerror(result);
    MailFailed(SmtpFailure(result, reply, why, shown, conversation.refusal, settings));
}

}  // namespace printwell::mail
