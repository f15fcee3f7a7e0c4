// The e-mail functions, which go to the e-mail library (printwell/mail/)
// loaded on first use. The settings are read in output_settings.cpp.
#include "printwell/mail.h"

#include "printwell/output_libraries.h"

namespace printwell {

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
