// SendReportMail: the checks in the order that tells the cause of a
// refusal (the output's own settings first, then the report's addresses),
// the message, and the transport the mode selects.
#include "printwell/report_mail.h"

#include <fmt/format.h>

#include "platform/error.h"
#include "platform/host_name.h"
#include "platform/safe_file_name.h"
#include "printwell/errors.h"
#include "printwell/mail.h"
#include "printwell/mail_addresses.h"
#include "printwell/mail_body.h"

namespace printwell {
namespace {

using tallyleaf::platform::FailureCause;

// " for SMITH01 (Ann Smith)", or "" when the host named no recipient.
std::string ForRecipient(const tallyleaf::platform::ReportRecipient& recipient) {
    if (recipient.code.empty() && recipient.name.empty()) return {};
    if (recipient.code.empty()) return " for " + recipient.name;
    if (recipient.name.empty()) return " for " + recipient.code;
    return fmt::format(" for {} ({})", recipient.code, recipient.name);
}

std::string Body(const ReportMailRequest& request, const OutputSettings& settings) {
    const MailBodyValues values{request.reportName, settings.recipient.name, settings.recipient.code};
    const std::string& file = settings.mail.bodyFile;
    if (file.empty()) return ExpandMailBody(kStandardMailBody, values, "of the engine");
    return ExpandMailBody(ReadMailBodyTemplate(file), values, "PRINTWELL_MAIL_BODY_FILE=" + file);
}

}  // namespace

std::string MailFileStem(const std::string& reportName,
                         const tallyleaf::platform::ReportRecipient& recipient) {
    std::string stem = tallyleaf::platform::SafeFileName(reportName);
    if (!recipient.code.empty()) stem += "-" + tallyleaf::platform::SafeFileName(recipient.code);
    return stem;
}

SentReportMail SendReportMail(const ReportMailRequest& request, const OutputSettings& settings,
                              FailureCause& cause) {
    // First what every message of this output needs: a fault here is the
    // output's, and the next report would meet it too.
    cause = FailureCause::Output;
    if (request.mode == modes::kEmailOutbox && settings.outboxFolder.empty())
        Raise(
            errors::kEmailFailed,
            "E-mail to an outbox folder needs the folder: set PRINTWELL_OUTPUT=email-outbox:DIR; nothing was "
            "sent.");
    Mail mail;
    mail.from = settings.mail.from.empty() ? "Printwell <printwell@" + tallyleaf::platform::HostName() + ">"
                                           : settings.mail.from;
    CheckAddress(mail.from, "sender (PRINTWELL_MAIL_FROM)");
    mail.body = Body(request, settings);
    std::vector<std::string> trial;
    if (!settings.trialEmailAddress.empty())
        trial = CheckAddressList(settings.trialEmailAddress, "trial run's");

    // Then the report's own recipients, checked in a trial run too, so the
    // trial refuses what the real run would.
    const std::string address = request.address.value_or("");
    if (SplitAddressList(address).empty()) {
        cause = FailureCause::NoRecipient;
        Raise(errors::kBadEmailAddress,
              fmt::format("The report {}{} has no e-mail address to go to; nothing was sent. Enter the "
                          "recipient's e-mail address, or print the report instead.",
                          request.reportName, ForRecipient(settings.recipient)));
    }
    cause = FailureCause::Report;
    const std::vector<std::string> own = CheckAddressList(address, "recipient");
    mail.to = trial.empty() ? own : trial;
    mail.subject = request.subject.value_or(request.reportName);
    const std::string stem = MailFileStem(request.reportName, settings.recipient);
    mail.attachmentName = stem + ".pdf";
    mail.attachment = request.renderPdf();

    SentReportMail sent;
    sent.to = mail.to;
    const std::string to = JoinAddresses(mail.to);
    const std::string instead = trial.empty() ? "" : " (a trial run, in place of " + JoinAddresses(own) + ")";
    switch (request.mode) {
        case modes::kEmailSmtp:
            try {
                SendBySmtp(mail, settings.mail);
            } catch (const tallyleaf::platform::Error& error) {
                if (error.number() == errors::kEmailUnreachable) cause = FailureCause::Output;
                throw;
            }
            sent.told = "e-mailed to " + to + instead;
            break;
        case modes::kEmailOutbox:
            // A folder that cannot be written takes no message of this run.
            cause = FailureCause::Output;
            try {
                sent.file = WriteToOutbox(mail, settings.outboxFolder, stem);
            } catch (const tallyleaf::platform::Error& e) {
                // The folder came from the user's --output or PRINTWELL_OUTPUT:
                // say which, so the user knows what to correct.
                if (settings.outputGivenAs.empty()) throw;
                throw tallyleaf::platform::Error(
                    e.number(), e.source(),
                    e.description() + " The output was given as " + settings.outputGivenAs + ".");
            }
            sent.told = "e-mail to " + to + instead + " written to " + sent.file;
            break;
        default:
            SendBySendmail(mail, settings.mail);
            sent.told = "e-mailed to " + to + instead + " through " + settings.mail.sendmail;
            break;
    }
    return sent;
}

}  // namespace printwell
