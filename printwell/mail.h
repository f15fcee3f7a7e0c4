// The e-mail routes of the engine: one message (To one or more recipients,
// Subject, From, a text and the report as a PDF attachment) built with
// GMime, and three ways to deliver it: SMTP through libcurl, an .eml file
// in an outbox folder, or the local sendmail program. Addresses are checked
// before anything is sent; secrets never appear in a message the engine
// raises. The settings
// are read with the engine's others (output_settings.cpp); the message and
// its delivery are in the e-mail library (printwell/mail/), which the
// functions below load on first use.
#pragma once

#include <string>
#include <vector>

namespace printwell {

struct MailSettings {
    std::string from;                   // PRINTWELL_MAIL_FROM ("" = printwell@<host name>)
    std::string smtpUrl;                // PRINTWELL_SMTP_URL: smtp://host:port or smtps://host:port
    std::string smtpUser;               // PRINTWELL_SMTP_USER
    std::string smtpPasswordFile;       // PRINTWELL_SMTP_PASSWORD_FILE: the password, read only from there
    std::string smtpCaFile;             // PRINTWELL_SMTP_CA_FILE: certificates to trust beside the system's
    std::string sendmail = "sendmail";  // PRINTWELL_SENDMAIL: the program, run with -t -i
    // PRINTWELL_MAIL_BODY_FILE: the template of the message's text
    // (mail_body.h); "" = the standard text.
    std::string bodyFile;
};

struct Mail {
    std::string from;
    std::vector<std::string> to;  // the recipients' addresses, checked, at least one
    std::string subject, body;
    std::string attachmentName;  // e.g. "RentSummary-SMITH01.pdf"
    std::string attachment;      // the PDF's bytes
};

// The address of a single mailbox ("Ann <ann@example.com>" gives
// "ann@example.com"). Throws platform::Error kBadEmailAddress naming the
// text and `role` ("recipient", "sender") when it is empty or not one
// valid address; `list`, when not empty, is the whole field the text was
// taken from, and is named too.
std::string CheckAddress(const std::string& text, const char* role, const std::string& list = {});

// The addresses of an address field (one, or a list: mail_addresses.h),
// each checked with CheckAddress, an address given twice once. Throws
// kBadEmailAddress when the field holds no address, or naming the first
// address that is not valid: one bad address refuses the whole list.
std::vector<std::string> CheckAddressList(const std::string& text, const char* role);

// The recipients as a message names them: "ann@example.com, bob@example.com".
std::string JoinAddresses(const std::vector<std::string>& addresses);

// The message as RFC 5322 text, lines ending in CRLF or LF.
std::string ComposeMessage(const Mail& mail, bool crlf);

// Delivery; each throws platform::Error kEmailFailed saying what failed,
// and what to do.
// To the server of PRINTWELL_SMTP_URL; kEmailUnreachable when the server
// cannot be reached at all (no such host, connection refused, no answer).
void SendBySmtp(const Mail& mail, const MailSettings& settings);
// Into `folder` as BASENAME-STAMP-UNIQUE.eml; gives its path.
std::string WriteToOutbox(const Mail& mail, const std::string& folder, const std::string& baseName);
// Through the sendmail program.
void SendBySendmail(const Mail& mail, const MailSettings& settings);

// Each of the functions above first loads the e-mail library; when it
// cannot be loaded they throw kEmailFailed naming the file.

}  // namespace printwell
