// The Debian package CPack makes of this build, unpacked into a temporary
// root (dpkg-deb -x) and used from there: its control fields, its
// dependencies as dpkg-shlibdeps computed them, the sample statement
// printed from the unpacked tree, and its systemd units. (scripts/package
// builds the real package with Debian's flags and checks it with lintian.)
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "packaging/installed_tree.h"

namespace tallyleaf::packaging {
namespace {

namespace fs = std::filesystem;
using tallyleaf::testing::PrintSampleStatement;
using tallyleaf::testing::RunTool;
using tallyleaf::testing::TempFolder;

// The package and its unpacked root, made once for every test by the CTest
// fixture debian_package (tests/CMakeLists.txt), in TALLYLEAF_PACKAGE_DIR.
class DebianPackageTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto& entry : fs::directory_iterator(TALLYLEAF_PACKAGE_DIR))
            if (entry.path().extension() == ".deb") deb = entry.path();
        ASSERT_FALSE(deb.empty()) << "no .deb in " TALLYLEAF_PACKAGE_DIR;
        ASSERT_TRUE(fs::is_directory(root()));
    }

    static fs::path root() { return fs::path(TALLYLEAF_PACKAGE_DIR) / "root"; }
    std::string Field(const std::string& name) {
        auto field = RunTool({"dpkg-deb", "--field", deb.string(), name}, work);
        EXPECT_EQ(field.exitCode, 0) << field.err;
        return field.out;
    }

    fs::path deb;
    TempFolder work;
};

TEST_F(DebianPackageTest, IsTallyleafAtTheComponentsVersion) {
    EXPECT_EQ(Field("Package"), "tallyleaf\n");
    EXPECT_EQ(Field("Version"), TALLYLEAF_COMPONENT_VERSION "\n");
    EXPECT_EQ(deb.filename().string().rfind("tallyleaf_" TALLYLEAF_COMPONENT_VERSION "_", 0), 0u) << deb;
}

TEST_F(DebianPackageTest, DependsOnTheLibrariesItsBinariesLoad) {
    const std::string depends = Field("Depends");
    // Computed from the binaries, with the lowest versions they need; the
    // font is the one the sample definition names.
    for (const char* package :
         {"libc6 (>=", "libstdc++6 (>=", "libsqlite3-0 (>=", "libcairo2 (>=", "libpango-1.0-0 (>=",
          "libpangocairo-1.0-0 (>=", "libcups2 (>=", "libcurl4 (>=", "libmdb3 (>=", "fonts-dejavu-core"})
        EXPECT_NE(depends.find(package), std::string::npos) << package << " in " << depends;
    // The private libraries of the component folder are no package's.
    EXPECT_EQ(depends.find("tallyleaf"), std::string::npos) << depends;
}

TEST_F(DebianPackageTest, HoldsItsFilesUnderUsr) {
    const fs::path component = root() / "usr" / TALLYLEAF_INSTALL_COMPONENTDIR;
    EXPECT_TRUE(fs::is_regular_file(root() / "usr/bin/tallyleaf"));
    for (const auto& file : tallyleaf::testing::ComponentFolderFiles())
        EXPECT_TRUE(fs::is_regular_file(component / file)) << file;
    for (const char* file :
         {"usr/share/man/man1/tallyleaf.1.gz", "usr/share/bash-completion/completions/tallyleaf",
          "usr/share/doc/tallyleaf/copyright", "usr/share/doc/tallyleaf/changelog.gz",
          "usr/share/doc/tallyleaf/examples/registry.reg"})
        EXPECT_TRUE(fs::is_regular_file(root() / file)) << file;
    // Nothing outside /usr: no configuration file the package would own.
    for (const auto& entry : fs::directory_iterator(root())) EXPECT_EQ(entry.path().filename(), "usr");
}

TEST_F(DebianPackageTest, PrintsTheSampleStatementFromTheUnpackedTree) {
    auto statement = PrintSampleStatement(root() / "usr", work);
    ASSERT_EQ(statement.print.exitCode, 0) << statement.print.out << statement.print.err;
    EXPECT_NE(statement.pdfText.find("Rent Summary"), std::string::npos) << statement.pdfText;
    EXPECT_NE(statement.pdfText.find("Sean O'Brien"), std::string::npos) << statement.pdfText;
    const std::string library =
        (root() / "usr" / TALLYLEAF_INSTALL_COMPONENTDIR / "libtallyleaf.so").string();
    EXPECT_NE(statement.registry.find("@=\"" + library + "\""), std::string::npos) << statement.registry;
}

TEST_F(DebianPackageTest, ItsSystemdUnitsPassSystemdsCheck) {
    const fs::path units = root() / "usr/lib/systemd/system";
    const std::string service = TempFolder::read((units / "tallyleaf-month-end.service").string());
    // The service names the script where the package puts it.
    std::smatch start;
    ASSERT_TRUE(std::regex_search(service, start, std::regex("\nExecStart=(/usr/[^\n]+)\n"))) << service;
    const fs::path script = start[1].str();
    EXPECT_EQ(script, fs::path("/usr") / TALLYLEAF_INSTALL_COMPONENTDIR / "tallyleaf-month-end");
    EXPECT_TRUE(fs::is_regular_file(root() / script.relative_path())) << script;
    // systemd checks a unit against the running system, where the package is
    // not installed: the service is checked as it reads with the package's
    // root in place of "/", beside the timer that starts it.
    const std::string checked = work.write(
        "tallyleaf-month-end.service",
        std::regex_replace(service, std::regex("\nExecStart=/"), "\nExecStart=" + root().string() + "/"));
    const std::string timer = work.write("tallyleaf-month-end.timer",
                                         TempFolder::read((units / "tallyleaf-month-end.timer").string()));
    auto verified = RunTool({"systemd-analyze", "verify", checked, timer}, work,
                            {{"MANPATH", (root() / "usr/share/man").string()}});
    EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;
    EXPECT_EQ(verified.err, "");
}

}  // namespace
}  // namespace tallyleaf::packaging
