// The e-mail library (libprintwell-mail.so): the message built with GMime
// and its three ways out (SMTP through libcurl, an outbox folder, the local
// sendmail program). Only the engine's e-mail outputs load it, and with it
// GMime and libcurl; see printwell/output_libraries.h. Each function does
// what its namesake in printwell/mail.h promises.
#pragma once

#include <cstdint>
#include <string>

#include "printwell/errors.h"
#include "printwell/mail.h"

namespace printwell::mail {

std::string CheckAddress(const std::string& text, const char* role, const std::string& list);
std::string ComposeMessage(const Mail& mail, bool crlf);
// smtp.cpp
void SendBySmtp(const Mail& mail, const MailSettings& settings);
// outbox.cpp
std::string WriteToOutbox(const Mail& mail, const std::string& folder, const std::string& baseName);
// sendmail.cpp
void SendBySendmail(const Mail& mail, const MailSettings& settings);

// Raises platform::Error kEmailFailed (or `number`) with `what` (for the
// transports).
[[noreturn]] void MailFailed(const std::string& what, std::int32_t number = errors::kEmailFailed);

}  // namespace printwell::mail
