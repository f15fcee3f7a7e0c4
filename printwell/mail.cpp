// The e-mail settings from the environment, and the e-mail functions, which
// go to the e-mail library (printwell/mail/) loaded on first use.
#include "printwell/mail.h"

#include <optional>

#include "platform/thread_environment.h"
#include "printwell/output_libraries.h"

namespace printwell {
namespace {

// Through the platform, so a batch worker's own values are seen.
std::string Env(const char* name, std::string fallback = {}) {
    const std::optional<std::string> value = tallyleaf::platform::EnvironmentVariable(name);
    return value && !value->empty() ? *value : fallback;
}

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
    return MailLibrary().checkAddress(text, role);
}

std::string ComposeMessage(const Mail& mail, bool crlf) { return MailLibrary().composeMessage(mail, crlf); }

void SendBySmtp(const Mail& mail, const MailSettings& settings) { MailLibrary().sendBySmtp(mail, settings); }

std::string WriteToOutbox(const Mail& mail, const std::string& folder, const std::string& baseName) {
    return MailLibrary().writeToOutbox(mail, folder, baseName);
}

void SendBySendmail(const Mail& mail, const MailSettings& settings) {
    MailLibrary().sendBySendmail(mail, settings);
}

}  // namespace printwell
