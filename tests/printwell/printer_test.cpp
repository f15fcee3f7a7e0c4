// Printing through a real CUPS server that the test starts on loopback: a
// printer whose device is a file (so the job's output can be read back), a
// second one that refuses jobs, and the errors for no server and an unknown
// queue.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <thread>

#include "platform/error.h"
#include "printwell/errors.h"
#include "printwell/report.h"
#include "process.h"
#include "support.h"

namespace printwell {
namespace {

using ::testing::HasSubstr;
using tallyleaf::platform::Error;

// A PPD whose one filter passes PDF through unchanged, so the file the
// device writes is the PDF the engine sent.
const char* kPassThroughPpd = R"ppd(*PPD-Adobe: "4.3"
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
    explicit CupsServer(const testing::TempFolder& folder) : root_(folder.File("cups")), port_(testing::FreePort()) {
        namespace fs = std::filesystem;
        for (const char* dir : {"conf/ppd", "spool", "cache", "state", "log", "out", "bin/filter"})
            fs::create_directories(root_ + "/" + dir);
        // The scheduler's filters may run as another user: they must reach
        // the spool and output folders.
        for (const char* dir : {"", "/spool", "/out"}) ::chmod((root_ + dir).c_str(), 0777);
        ::chmod(folder.File("").c_str(), 0755);
        for (const char* dir : {"backend", "daemon", "notifier"})
            fs::create_symlink(std::string("/usr/lib/cups/") + dir, root_ + "/bin/" + dir);
        const std::string filter = testing::WriteFile(
            root_ + "/bin/filter/passthrough", "#!/bin/sh\nif [ -n \"$6\" ]; then exec cat \"$6\"; else exec cat; fi\n");
        ::chmod(filter.c_str(), 0755);
        testing::WriteFile(root_ + "/conf/ppd/office.ppd", kPassThroughPpd);
        testing::WriteFile(root_ + "/conf/ppd/closed.ppd", kPassThroughPpd);
        testing::WriteFile(root_ + "/conf/cupsd.conf",
                           "Listen 127.0.0.1:" + std::to_string(port_) +
                               "\nLogLevel warn\nWebInterface No\nDefaultAuthType None\n"
                               "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                               "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
        testing::WriteFile(root_ + "/conf/cups-files.conf",
                           "FileDevice Yes\nServerRoot " + root_ + "/conf\nRequestRoot " + root_ +
                               "/spool\nCacheDir " + root_ + "/cache\nStateDir " + root_ + "/state\nTempDir " + root_ +
                               "/spool\nErrorLog " + root_ + "/log/error_log\nAccessLog " + root_ +
                               "/log/access_log\nPageLog " + root_ + "/log/page_log\nServerBin " + root_ +
                               "/bin\nDataDir /usr/share/cups\nPrintcap " + root_ + "/state/printcap\n");
        testing::WriteFile(root_ + "/conf/printers.conf",
                           "<DefaultPrinter office>\nDeviceURI file://" + OutputFile() +
                               "\nState Idle\nAccepting Yes\nShared No\n</DefaultPrinter>\n"
                               "<Printer closed>\nDeviceURI file://" + root_ +
                               "/out/closed.prn\nState Idle\nAccepting No\nShared No\n</Printer>\n");
        server_ = std::make_unique<testing::Process>(std::vector<std::string>{
            "/usr/sbin/cupsd", "-f", "-c", root_ + "/conf/cupsd.conf", "-s", root_ + "/conf/cups-files.conf"});
    }

    bool Ready() const { return testing::Listening(port_, std::chrono::seconds(30)); }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string OutputFile() const { return root_ + "/out/office.prn"; }
    std::string Log() const { return testing::ReadFile(root_ + "/log/error_log"); }

    // The job's output once the device has written all of it.
    std::string PrintedFile() const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            std::string content = testing::ReadFile(OutputFile());
            if (content.find("%%EOF") != std::string::npos) return content;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return {};
    }

private:
    std::string root_;
    int port_;
    std::unique_ptr<testing::Process> server_;
};

// Points libcups at a server for one test.
class ScopedCupsServer {
public:
    explicit ScopedCupsServer(const std::string& address) {
        if (const char* old = std::getenv("CUPS_SERVER")) previous_ = old;
        ::setenv("CUPS_SERVER", address.c_str(), 1);
    }
    ~ScopedCupsServer() {
        if (previous_) ::setenv("CUPS_SERVER", previous_->c_str(), 1);
        else ::unsetenv("CUPS_SERVER");
    }

private:
    std::optional<std::string> previous_;
};

class PrinterTest : public ::testing::Test {
protected:
    void SetUp() override { definition_ = testing::WriteFile(folder_.File("RentSummary.rdn"), testing::kFixtureDefinition); }

    void Print(const std::string& output) {
        OutputSettings settings = ParseOutputSettings(output.c_str(), nullptr);
        ASSERT_EQ(settings.mode, modes::kPrinter);
        auto report = CreateReport(settings);
        report->LoadDefinition(definition_);
        report->GetSection("Header")->GetField("Title")->SetText("Rent Summary for Ann");
        report->PrintSection("Header");
        report->EndReport();
        EXPECT_TRUE(report->Finished());
    }

    void ExpectPrintError(const std::string& output, const std::string& why) {
        try {
            Print(output);
            ADD_FAILURE() << "no error for " << output;
        } catch (const Error& e) {
            EXPECT_EQ(e.number(), errors::kPrintFailed);
            EXPECT_THAT(e.description(), HasSubstr(why)) << output;
        }
    }

    testing::TempFolder folder_;
    std::string definition_;
};

TEST_F(PrinterTest, TheJobReachesTheNamedQueueAsThePdf) {
    CupsServer cups(folder_);
    ASSERT_TRUE(cups.Ready()) << cups.Log();
    ScopedCupsServer server(cups.Address());
    Print("printer:office");
    const std::string printed = cups.PrintedFile();
    ASSERT_EQ(printed.rfind("%PDF-", 0), 0u) << cups.Log();
    const std::string copy = testing::WriteFile(folder_.File("printed.pdf"), printed);
    EXPECT_THAT(testing::PdfPages(copy).at(0), HasSubstr("Rent Summary for Ann"));
    EXPECT_THAT(testing::Run("pdfinfo '" + copy + "'"), HasSubstr("RentSummary"));  // the job is titled too
}

TEST_F(PrinterTest, WithoutAQueueTheDefaultDestinationPrints) {
    CupsServer cups(folder_);
    ASSERT_TRUE(cups.Ready()) << cups.Log();
    ScopedCupsServer server(cups.Address());
    Print("printer");
    EXPECT_EQ(cups.PrintedFile().rfind("%PDF-", 0), 0u) << cups.Log();
}

TEST_F(PrinterTest, UnknownOrRefusingQueuesGiveCupsOwnMessage) {
    CupsServer cups(folder_);
    ASSERT_TRUE(cups.Ready()) << cups.Log();
    ScopedCupsServer server(cups.Address());
    ExpectPrintError("printer:nosuch", "\"nosuch\"");
    ExpectPrintError("printer:nosuch", "does not exist");
    ExpectPrintError("printer:closed", "\"closed\" refused the report");
}

TEST_F(PrinterTest, NoCupsServerIsReported) {
    ScopedCupsServer server("127.0.0.1:" + std::to_string(testing::FreePort()));
    ExpectPrintError("printer:office", "cannot be reached");
}

}  // namespace
}  // namespace printwell
