// The e-mail functions, which go to the e-mail library (printwell/mail/)
// loaded on first use, and the address list, which is checked one address
// at a time there. The settings are read in output_settings.cpp.
#include "printwell/mail.h"

#include <fmt/format.h>

#include <algorithm>

#include "platform/ascii_case.h"
#include "printwell/errors.h"
#include "printwell/mail_addresses.h"
#include "printwell/output_libraries.h"

namespace printwell {
namespace {

// Two addresses name one mailbox when they differ at most in the letter
// case of the domain (the part before "@" may tell case apart).
bool SameMailbox(const std::string& a, const std::string& b) {
    const auto atA = a.rfind('@'), atB = b.rfind('@');
    if (atA != atB || a.size() != b.size()) return false;
    return a.compare(0, atA, b, 0, atB) == 0 &&
           tallyleaf::platform::EqualsIgnoringAsciiCase(std::string_view(a).substr(atA),
                                                        std::string_view(b).substr(atB));
}

}  // namespace

std::string CheckAddress(const std::string& text, const char* role, const std::string& list) {
    return MailLibrary().checkAddress(text, role, list);
}

std::vector<std::string> CheckAddressList(const std::string& text, const char* role) {
    const std::vector<std::string> pieces = SplitAddressList(text);
    // A field of blanks and separators is as empty as an empty one.
    if (pieces.empty())
        Raise(errors::kBadEmailAddress,
              fmt::format("The {} e-mail address \"{}\" is empty; nothing was sent. Enter the address.", role,
                          text));
    std::vector<std::string> addresses;
    for (const std::string& piece : pieces) {
        std::string address = CheckAddress(piece, role, pieces.size() > 1 ? text : std::string());
        if (std::none_of(addresses.begin(), addresses.end(),
                         [&](const std::string& known) { return SameMailbox(known, address); }))
            addresses.push_back(std::move(address));
    }
    return addresses;
}

std::string JoinAddresses(const std::vector<std::string>& addresses) {
    std::string joined;
    for (const std::string& address : addresses) joined += (joined.empty() ? "" : ", ") + address;
    return joined;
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
