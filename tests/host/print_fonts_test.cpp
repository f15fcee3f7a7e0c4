// The engine's fonts seen from `tallyleaf print`: a statement drawn with them
// gives the same text and the same page images as one drawn through the
// user's fontconfig configuration, also where a character needs another of
// the user's fonts, in a smaller file whose fonts carry no hinting; and a
// one-report process reads no fontconfig configuration once the fonts are
// in the cache, except in a desktop session, where the user's configuration
// stays the process's own.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/fixture_database.h"
#include "support/machine_registry.h"
#include "support/run_command.h"
#include "support/temp_folder.h"

namespace tallyleaf::host {
namespace {

namespace fs = std::filesystem;
using tallyleaf::testing::BinaryFolder;
using tallyleaf::testing::CommandResult;
using tallyleaf::testing::FixtureDatabase;
using tallyleaf::testing::ShellQuote;
using tallyleaf::testing::TempFolder;

std::string D(int y, int m, int d) { return FixtureDatabase::Day(y, m, d); }

// Standard output of a shell command.
std::string Output(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, got);
        ::pclose(pipe);
    }
    return out;
}

// "fonts N hinted M": the TrueType fonts embedded in the PDF, and how many
// of them still carry hinting tables (read with Python's zlib).
std::string EmbeddedFonts(const std::string& pdf) {
    return Output(
        "/usr/bin/python3 -c '"
        "import re, struct, sys, zlib\n"
        "data = open(sys.argv[1], \"rb\").read()\n"
        "fonts = hinted = 0\n"
        "for m in re.finditer(rb\"stream\\r?\\n\", data):\n"
        "    try: font = zlib.decompressobj().decompress(data[m.end():])\n"
        "    except zlib.error: continue\n"
        "    if font[:4] not in (b\"\\0\\1\\0\\0\", b\"true\"): continue\n"
        "    tags = {font[12 + 16 * i:16 + 16 * i] for i in range(struct.unpack(\">H\", font[4:6])[0])}\n"
        "    fonts += 1\n"
        "    hinted += bool(tags & {b\"fpgm\", b\"prep\", b\"cvt \"})\n"
        "print(\"fonts\", fonts, \"hinted\", hinted, end=\"\")\n"
        "' " +
        ShellQuote(pdf));
}

// Every page at `dpi` as the bytes of its PPM image, one after the other.
std::string PageImages(const std::string& pdf, int dpi, const std::string& prefix) {
    Output("pdftoppm -r " + std::to_string(dpi) + " " + ShellQuote(pdf) + " " + ShellQuote(prefix));
    std::string images;
    std::vector<fs::path> pages;
    for (const auto& entry : fs::directory_iterator(fs::path(prefix).parent_path()))
        if (entry.path().filename().string().rfind(fs::path(prefix).filename().string() + "-", 0) == 0)
            pages.push_back(entry.path());
    std::sort(pages.begin(), pages.end());
    for (const auto& page : pages) images += TempFolder::read(page.string()) + "\n--page--\n";
    return images;
}

class PrintFontsTest : public ::testing::Test {
protected:
    void SetUp() override {
        db.Exec(
            "insert into options (Rent_Group) values ('RENT');"
            "insert into property (code, address1, address2, address3) values ('P1', '1 High St', "
            "'Northside', 'Town');"
            "insert into tenancy (reference, [property code], name, email, bond, [when started], [when "
            "ended]) values ('T1', 'P1', 'Ann Lee', 'ann@example.com', 500, " +
            D(2025, 1, 1) + ", 0), ('ARC', 'P1', 'Ann \xE2\x8C\x92 Lee', NULL, 0, " + D(2025, 1, 1) +
            ", 0);"
            "with recursive n(i) as (select 0 union all select i + 1 from n where i < 23) "
            "insert into rent_periods (tenant_code, period_from, period_to, rent_due) "
            "select t, " +
            D(2025, 1, 1) + " + 31 * i, " + D(2025, 1, 1) +
            " + 31 * i + 30, 650 from n, (select 'T1' as t union all select 'ARC');"
            "insert into revenues (tenant_code, [revenue group], amount, [date], description) "
            "select tenant_code, 'RENT', 650, period_from + 3, 'rent' from rent_periods;");
        folder.write("registry.reg", tallyleaf::testing::MachineRegistryWithAppPath(folder.str()));
    }

    CommandResult Print(const std::string& tenant, const std::string& pdf,
                        std::map<std::string, std::string> environment) {
        environment.insert({{"LC_ALL", "C"},
                            {"SOURCE_DATE_EPOCH", "1700000000"},
                            {"TALLYLEAF_REGISTRY", folder.file("registry.reg")},
                            {"TALLYLEAF_USER_REGISTRY", folder.file("user.reg")}});
        return tallyleaf::testing::RunCommand(
            {BinaryFolder() + "/tallyleaf", "print", "RentSummary", "--tenant", tenant, "--from",
             "2025-01-01", "--to", "2026-12-31", "--output", "pdf:" + pdf},
            environment, folder);
    }

    TempFolder folder;
    FixtureDatabase db{folder.file("property.mdb")};
};

TEST_F(PrintFontsTest, TheEngineFontsDrawTheSamePagesInASmallerFile) {
    const std::map<std::string, std::string> engineFonts{{"PRINTWELL_CACHE_DIR", folder.file("cache")}},
        userFonts{{"PRINTWELL_CACHE_DIR", ""}};
    for (const char* tenant : {"T1", "ARC"}) {
        SCOPED_TRACE(tenant);
        const std::string name(tenant);
        const std::string first = folder.file(name + "-first.pdf"), again = folder.file(name + "-again.pdf"),
                          user = folder.file(name + "-user.pdf");
        ASSERT_EQ(Print(tenant, first, engineFonts).exitCode, 0);
        ASSERT_EQ(Print(tenant, again, engineFonts).exitCode, 0);
        ASSERT_EQ(Print(tenant, user, userFonts).exitCode, 0);
        // Made once, then taken from the cache: the same file.
        EXPECT_EQ(TempFolder::read(first), TempFolder::read(again));
        EXPECT_EQ(Output("pdftotext -layout " + ShellQuote(first) + " -"),
                  Output("pdftotext -layout " + ShellQuote(user) + " -"));
        for (int dpi : {72, 150})
            EXPECT_TRUE(PageImages(first, dpi, folder.file(name + "-engine-" + std::to_string(dpi))) ==
                        PageImages(user, dpi, folder.file(name + "-user-" + std::to_string(dpi))))
                << "pages differ at " << dpi << " dpi";
        if (name == "T1") {
            // The fonts the definition names, unhinted; a third smaller.
            EXPECT_EQ(EmbeddedFonts(first), "fonts 2 hinted 0");
            EXPECT_EQ(EmbeddedFonts(user), "fonts 2 hinted 2");
            EXPECT_LT(fs::file_size(first) * 3, fs::file_size(user) * 2);
        } else {
            // The arc (U+2312) comes from another of the user's fonts, as before.
            EXPECT_EQ(Output("pdffonts " + ShellQuote(first) +
                             " | sed 1,2d | awk '{print $1}' | sed 's/^......+//' | sort -u"),
                      Output("pdffonts " + ShellQuote(user) +
                             " | sed 1,2d | awk '{print $1}' | sed 's/^......+//' | sort -u"));
        }
    }
}

// A listening socket standing for a display server: the engine only asks
// whether one answers.
class FakeDisplay {
public:
    explicit FakeDisplay(const std::string& path) : path_(path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        listening_ = fd_ >= 0 &&
                     ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                     ::listen(fd_, 8) == 0;
    }
    ~FakeDisplay() {
        if (fd_ >= 0) ::close(fd_);
        ::unlink(path_.c_str());
    }
    FakeDisplay(const FakeDisplay&) = delete;
    FakeDisplay& operator=(const FakeDisplay&) = delete;
    bool listening() const { return listening_; }

private:
    std::string path_;
    int fd_ = -1;
    bool listening_ = false;
};

TEST_F(PrintFontsTest, AOneReportProcessReadsNoFontConfigurationOnceTheFontsAreMade) {
    // FC_DEBUG=1024 makes fontconfig name each configuration file it loads.
    std::map<std::string, std::string> environment{{"PRINTWELL_CACHE_DIR", folder.file("cache")},
                                                   {"FC_DEBUG", "1024"},
                                                   {"WAYLAND_DISPLAY", ""},
                                                   {"DISPLAY", ""}};
    const std::string loads = "Loading config file";
    const auto first = Print("T1", folder.file("first.pdf"), environment);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_NE(first.out.find(loads), std::string::npos) << "the first run finds the fonts";
    const auto later = Print("T1", folder.file("later.pdf"), environment);
    ASSERT_EQ(later.exitCode, 0) << later.err;
    EXPECT_EQ(later.out.find(loads), std::string::npos) << later.out;

    // In a desktop session the user's configuration stays the default, for
    // the windows and dialogs the process may show.
    FakeDisplay display(folder.file("wayland-test"));
    ASSERT_TRUE(display.listening());
    environment["WAYLAND_DISPLAY"] = folder.file("wayland-test");
    const auto desktop = Print("T1", folder.file("desktop.pdf"), environment);
    ASSERT_EQ(desktop.exitCode, 0) << desktop.err;
    EXPECT_NE(desktop.out.find(loads), std::string::npos);
    EXPECT_EQ(TempFolder::read(folder.file("desktop.pdf")), TempFolder::read(folder.file("later.pdf")));
}

}  // namespace
}  // namespace tallyleaf::host
