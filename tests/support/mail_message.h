// Reading back an e-mail message the way a mail program would, with
// Python's e-mail parser (an independent reader): a header, the text part,
// the PDF attachment.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "support/run_command.h"

namespace tallyleaf::testing {

namespace mail_message_detail {
inline std::string Run(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), &::pclose);
    std::string out;
    char buffer[4096];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
    return out;
}
}  // namespace mail_message_detail

// A header of the message as Python's e-mail parser reads it ("" when
// it has none).
inline std::string MessageHeader(const std::string& message, const std::string& name) {
    return mail_message_detail::Run(
        "/usr/bin/python3 -c '"
        "import email, sys\n"
        "m = email.message_from_binary_file(open(sys.argv[1], \"rb\"))\n"
        "print(m.get(sys.argv[2], \"\"), end=\"\")\n"
        "' " +
        ShellQuote(message) + " " + ShellQuote(name));
}

// The message's text part, decoded.
inline std::string MessageText(const std::string& message) {
    return mail_message_detail::Run(
        "/usr/bin/python3 -c '"
        "import email, sys\n"
        "m = email.message_from_binary_file(open(sys.argv[1], \"rb\"))\n"
        "for p in m.walk():\n"
        "    if p.get_content_type() == \"text/plain\":\n"
        "        sys.stdout.write(p.get_payload(decode=True).decode(p.get_content_charset()))\n"
        "' " +
        ShellQuote(message));
}

// Extracts the message's PDF attachment (with Python's e-mail parser, an
// independent reader) into `pdf`; gives the attachment's file name.
inline std::string SaveAttachment(const std::string& message, const std::string& pdf) {
    return mail_message_detail::Run(
        "/usr/bin/python3 -c '"
        "import email, sys\n"
        "m = email.message_from_binary_file(open(sys.argv[1], \"rb\"))\n"
        "for p in m.walk():\n"
        "    if p.get_content_type() == \"application/pdf\":\n"
        "        open(sys.argv[2], \"wb\").write(p.get_payload(decode=True))\n"
        "        print(p.get_filename(), end=\"\")\n"
        "' " +
        ShellQuote(message) + " " + ShellQuote(pdf));
}

}  // namespace tallyleaf::testing
