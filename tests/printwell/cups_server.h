// A real CUPS server for tests, started on a free loopback port in a
// temporary folder: a default printer "office" whose device is a file (its
// one filter passes PDF through unchanged, so the file is the PDF sent) and
// a printer "closed" that refuses jobs, and a printer "held" that takes jobs
// and keeps them queued (it is stopped), so a test can read back every job
// as CUPS recorded it: a finished job keeps only part of its attributes.
// ScopedCupsServer points libcups at it. Lines for cupsd.conf may be added
// (a limit, to make some jobs fail).
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "process.h"
#include "support.h"

namespace printwell::testing {

// A PPD whose one filter passes PDF through unchanged, so the file the
// device writes is the PDF the engine sent.
inline constexpr const char* kPassThroughPpd = R"ppd(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "FILEPRN.PPD"
*Manufacturer: "Test"
*Product: "(File Printer)"
*ModelName: "File Printer"
*ShortNickName: "File Printer"
*NickName: "File Printer"
*PSVersion: "(3010.000) 0"
*ColorDevice: False
*DefaultColorSpace: Gray
*cupsFilter: "application/pdf 0 passthrough"
*OpenUI *PageSize/Page Size: PickOne
*DefaultPageSize: A4
*PageSize A4/A4: ""
*CloseUI: *PageSize
*DefaultImageableArea: A4
*ImageableArea A4: "0 0 595 842"
*DefaultPaperDimension: A4
*PaperDimension A4: "595 842"
)ppd";

class CupsServer {
public:
    explicit CupsServer(const TempFolder& folder, const std::string& moreConfiguration = "")
        : root_(folder.file("cups")), port_(FreePort()) {
        namespace fs = std::filesystem;
        for (const char* dir : {"conf/ppd", "spool", "cache", "state", "log", "out", "bin/filter"})
            fs::create_directories(root_ + "/" + dir);
        // The scheduler's filters may run as another user: they must reach
        // the spool and output folders.
        for (const char* dir : {"", "/spool", "/out"}) ::chmod((root_ + dir).c_str(), 0777);
        ::chmod(folder.file("").c_str(), 0755);
        for (const char* dir : {"backend", "daemon", "notifier"})
            fs::create_symlink(std::string("/usr/lib/cups/") + dir, root_ + "/bin/" + dir);
        const std::string filter =
            WriteFile(root_ + "/bin/filter/passthrough",
                      "#!/bin/sh\nif [ -n \"$6\" ]; then exec cat \"$6\"; else exec cat; fi\n");
        ::chmod(filter.c_str(), 0755);
        WriteFile(root_ + "/conf/ppd/office.ppd", kPassThroughPpd);
        WriteFile(root_ + "/conf/ppd/closed.ppd", kPassThroughPpd);
        WriteFile(root_ + "/conf/ppd/held.ppd", kPassThroughPpd);
        WriteFile(root_ + "/conf/cupsd.conf",
                  "Listen 127.0.0.1:" + std::to_string(port_) +
                      "\nLogLevel warn\nWebInterface No\nDefaultAuthType None\nMaxJobs 0\n"
                      "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                      // The jobs' titles and owners are shown to every client.
                      "<Policy default>\n  JobPrivateAccess all\n  JobPrivateValues none\n"
                      "  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n" +
                      moreConfiguration);
        WriteFile(root_ + "/conf/cups-files.conf",
                  "FileDevice Yes\nServerRoot " + root_ + "/conf\nRequestRoot " + root_ +
                      "/spool\nCacheDir " + root_ + "/cache\nStateDir " + root_ + "/state\nTempDir " + root_ +
                      "/spool\nErrorLog " + root_ + "/log/error_log\nAccessLog " + root_ +
                      "/log/access_log\nPageLog " + root_ + "/log/page_log\nServerBin " + root_ +
                      "/bin\nDataDir /usr/share/cups\nPrintcap " + root_ + "/state/printcap\n");
        WriteFile(root_ + "/conf/printers.conf",
                  "<DefaultPrinter office>\nDeviceURI file://" + OutputFile() +
                      "\nState Idle\nAccepting Yes\nShared No\n</DefaultPrinter>\n"
                      "<Printer closed>\nDeviceURI file://" +
                      root_ +
                      "/out/closed.prn\nState Idle\nAccepting No\nShared No\n</Printer>\n"
                      "<Printer held>\nDeviceURI file://" +
                      root_ + "/out/held.prn\nState Stopped\nAccepting Yes\nShared No\n</Printer>\n");
        server_ = std::make_unique<Process>(std::vector<std::string>{"/usr/sbin/cupsd", "-f", "-c",
                                                                     root_ + "/conf/cupsd.conf", "-s",
                                                                     root_ + "/conf/cups-files.conf"});
    }

    bool Ready() const { return Listening(port_, std::chrono::seconds(30)); }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string OutputFile() const { return root_ + "/out/office.prn"; }
    std::string Log() const { return ReadFile(root_ + "/log/error_log"); }

    // The job's output once the device has written all of it.
    std::string PrintedFile() const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            std::string content = ReadFile(OutputFile());
            if (content.find("%%EOF") != std::string::npos) return content;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return {};
    }

private:
    std::string root_;
    int port_;
    std::unique_ptr<Process> server_;
};

// Points libcups at a server for one test.
class ScopedCupsServer {
public:
    explicit ScopedCupsServer(const std::string& address) {
        if (const char* old = std::getenv("CUPS_SERVER")) previous_ = old;
        ::setenv("CUPS_SERVER", address.c_str(), 1);
    }
    ~ScopedCupsServer() {
        if (previous_)
            ::setenv("CUPS_SERVER", previous_->c_str(), 1);
        else
            ::unsetenv("CUPS_SERVER");
    }

private:
    std::optional<std::string> previous_;
};

}  // namespace printwell::testing
