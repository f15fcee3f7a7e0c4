// A real SMTP server for the e-mail tests (Python's aiosmtpd, the Debian
// package python3-aiosmtpd) on a free loopback port, started by the test
// and stopped with it. It keeps every message it takes, in the order taken,
// as 0001.eml, 0002.eml, ... in its folder, each beside NNNN.envelope (the
// envelope's sender, then one recipient a line); a file appears only whole.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "printwell/process.h"

namespace tallyleaf::testing {

class SmtpServer {
public:
    // `mode`: {"plain"}; {"refuse"} (every recipient is refused);
    // {"refuse-one", ADDRESS} (that recipient is refused); {"login", USER,
    // PASSWORD} (a login is required); {"tls", CERT, KEY} (STARTTLS is
    // offered and required before mail).
    SmtpServer(const std::string& folder, std::vector<std::string> mode) : folder_(folder) {
        std::filesystem::create_directories(folder_);
        const std::string script = folder_ + "/smtp.py";
        std::ofstream(script) << kScript;
        port_ = printwell::testing::FreePort();
        std::vector<std::string> argv = {"/usr/bin/python3",   "-W", "ignore", script, std::to_string(port_),
                                         folder_ + "/messages"};
        argv.insert(argv.end(), mode.begin(), mode.end());
        std::filesystem::create_directories(folder_ + "/messages");
        process_ = std::make_unique<printwell::testing::Process>(argv);
        ready_ = process_->ReadLine() == "ready";
    }

    // Whether the server came up.
    bool Ready() const { return ready_; }
    std::string Url() const { return "smtp://127.0.0.1:" + std::to_string(port_); }

    // The messages taken so far, in order.
    std::vector<std::string> Messages() const {
        std::vector<std::string> messages;
        for (int n = 1;; ++n) {
            const std::string path = Message(n);
            if (!std::filesystem::exists(path)) return messages;
            messages.push_back(path);
        }
    }
    // The `n`th message (from 1) and its envelope.
    std::string Message(int n) const { return Numbered(n, ".eml"); }
    std::vector<std::string> Envelope(int n) const {
        std::vector<std::string> lines;
        std::ifstream in(Numbered(n, ".envelope"));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

private:
    std::string Numbered(int n, const char* extension) const {
        char name[32];
        std::snprintf(name, sizeof name, "/%04d%s", n, extension);
        return folder_ + "/messages" + name;
    }

    static constexpr const char* kScript = R"(
import logging, os, ssl, sys
logging.disable(logging.CRITICAL)
from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult
port, keep, mode = int(sys.argv[1]), sys.argv[2], sys.argv[3]
taken = 0
def write(path, data):
    with open(path + ".part", "wb") as out:
        out.write(data)
    os.rename(path + ".part", path)
class Keep:
    async def handle_RCPT(self, server, session, envelope, address, options):
        if mode == "refuse" or (mode == "refuse-one" and address == sys.argv[4]):
            return "550 5.1.1 No such mailbox here"
        envelope.rcpt_tos.append(address)
        return "250 OK"
    async def handle_DATA(self, server, session, envelope):
        global taken
        taken += 1
        base = os.path.join(keep, "%04d" % taken)
        write(base + ".envelope", ("\n".join([envelope.mail_from] + envelope.rcpt_tos) + "\n").encode())
        write(base + ".eml", envelope.original_content)
        return "250 Message accepted"
def check(server, session, envelope, mechanism, auth_data):
    ok = auth_data.login == sys.argv[4].encode() and auth_data.password == sys.argv[5].encode()
    return AuthResult(success=ok, handled=False)
options = {}
if mode == "login":
    options = dict(authenticator=check, auth_required=True, auth_require_tls=False)
if mode == "tls":
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(sys.argv[4], sys.argv[5])
    options = dict(tls_context=context, require_starttls=True)
controller = Controller(Keep(), hostname="127.0.0.1", port=port, **options)
controller.start()
print("ready", flush=True)
sys.stdin.read()
controller.stop()
)";

    std::string folder_;
    int port_ = 0;
    std::unique_ptr<printwell::testing::Process> process_;
    bool ready_ = false;
};

}  // namespace tallyleaf::testing
