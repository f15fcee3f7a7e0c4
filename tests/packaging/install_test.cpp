// cmake --install into a temporary prefix: the layout, a tree that runs
// where it lies (printed from there, and again after the tree was moved),
// its helper programs found from there, the month-end script and its
// systemd units.
#include <gtest/gtest.h>

#include <filesystem>

#include "jetdb/jet_samples.h"
#include "packaging/installed_tree.h"

namespace tallyleaf::packaging {
namespace {

namespace fs = std::filesystem;
using tallyleaf::testing::CommandResult;
using tallyleaf::testing::PrintSampleStatement;
using tallyleaf::testing::RunTool;
using tallyleaf::testing::TempFolder;

// Every test gets its own fresh installation under scratch, so one may move or change the tree
// without touching the others. The tests then run the installed programs, mostly through
// PrintSampleStatement, which keeps its database, registry file and PDF in work. Its first call in
// a test creates the database and registry; later calls find property.mdb and leave the registry
// file as it stands. Several tests build on that order: they print once to get the data, change
// the tree or the registry, and then run again.
class InstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto installed = RunTool(
            {TALLYLEAF_CMAKE, "--install", TALLYLEAF_BUILD_DIR, "--prefix", prefix().string()}, scratch);
        // A fatal failure in SetUp keeps the test body from running, so no test reports on a
        // half-installed tree.
        ASSERT_EQ(installed.exitCode, 0) << installed.out << installed.err;
    }
    fs::path prefix() const { return scratch.path() / "prefix"; }
    fs::path componentFolder() const { return prefix() / TALLYLEAF_INSTALL_COMPONENTDIR; }

    TempFolder scratch;
    // Kept apart from scratch, so the data stays where it is when the tree is renamed.
    TempFolder work;
};

TEST_F(InstallTest, PutsEachFileInItsPlace) {
    EXPECT_TRUE(fs::is_regular_file(prefix() / "bin/tallyleaf"));
    // The list comes from the build's own setting plus three fixed names, so a newly shipped
    // library is checked without a change here.
    for (const auto& file : tallyleaf::testing::ComponentFolderFiles())
        EXPECT_TRUE(fs::is_regular_file(componentFolder() / file)) << file;
    for (const char* file :
         {"share/man/man1/tallyleaf.1.gz", "share/bash-completion/completions/tallyleaf",
          "share/doc/tallyleaf/copyright", "share/doc/tallyleaf/changelog.gz",
          "share/doc/tallyleaf/examples/registry.reg",
          "share/doc/tallyleaf/examples/tallyleaf-month-end.default",
          "lib/systemd/system/tallyleaf-month-end.service", "lib/systemd/system/tallyleaf-month-end.timer"})
        EXPECT_TRUE(fs::is_regular_file(prefix() / file)) << file;
    // Nothing of the build's own output folder comes along.
    EXPECT_FALSE(fs::exists(componentFolder() / "tallyleaf")) << "the command belongs in bin/";
    EXPECT_FALSE(fs::exists(componentFolder() / "libtallyleaf-test-server.so"));
    EXPECT_FALSE(fs::exists(componentFolder() / "misbehaving-jet-reader"));
}

TEST_F(InstallTest, BinariesFindEachOtherRelativeToThemselves) {
    std::vector<fs::path> binaries{prefix() / "bin/tallyleaf"};
    // Only the folder's own entries ending in ".so" are taken, without subfolders; helper programs
    // have no such ending and are not looked at.
    for (const auto& entry : fs::directory_iterator(componentFolder()))
        if (entry.path().extension() == ".so") binaries.push_back(entry.path());
    for (const auto& binary : binaries) {
        auto paths = tallyleaf::testing::RunPaths(binary, scratch);
        // RunPaths gives one string per RPATH or RUNPATH entry, with several folders joined by
        // colons inside it. None means the file has no run path or is not ELF.
        ASSERT_EQ(paths.size(), 1u) << binary;
        // The dynamic loader replaces $ORIGIN with the folder of the binary itself; an absolute
        // path here would tie the tree to the place it was installed in.
        EXPECT_TRUE(paths[0].starts_with("$ORIGIN")) << binary << ": " << paths[0];
    }
}

TEST_F(InstallTest, PrintsTheSampleStatementFromThePrefix) {
    auto statement = PrintSampleStatement(prefix(), work);
    ASSERT_EQ(statement.print.exitCode, 0) << statement.print.out << statement.print.err;
    EXPECT_NE(statement.pdfText.find("Rent Summary"), std::string::npos) << statement.pdfText;
    EXPECT_NE(statement.pdfText.find("Sean O'Brien"), std::string::npos) << statement.pdfText;
    // The command registered the installed libraries, not the build's.
    EXPECT_NE(statement.registry.find("@=\"" + (componentFolder() / "libtallyleaf.so").string() + "\""),
              std::string::npos)
        << statement.registry;
    EXPECT_NE(statement.registry.find("@=\"" + (componentFolder() / "libprintwell.so").string() + "\""),
              std::string::npos)
        << statement.registry;

    auto version =
        tallyleaf::testing::RunCommand({(prefix() / "bin/tallyleaf").string(), "--version"}, {}, work);
    EXPECT_EQ(version.exitCode, 0);
    // Only the beginning is compared, so further lines may follow the version.
    EXPECT_TRUE(version.out.starts_with("tallyleaf " TALLYLEAF_COMPONENT_VERSION "\n")) << version.out;
}

TEST_F(InstallTest, AMovedTreeRunsWhereItNowLies) {
    // This first run leaves a registry file naming the libraries under the old prefix, which the
    // run after the move has to replace.
    ASSERT_EQ(PrintSampleStatement(prefix(), work).print.exitCode, 0);
    const fs::path moved = scratch.path() / "moved";
    fs::rename(prefix(), moved);
    auto statement = PrintSampleStatement(moved, work);
    ASSERT_EQ(statement.print.exitCode, 0) << statement.print.out << statement.print.err;
    EXPECT_NE(statement.pdfText.find("Sean O'Brien"), std::string::npos) << statement.pdfText;
    const std::string component = (moved / TALLYLEAF_INSTALL_COMPONENTDIR / "libtallyleaf.so").string();
    EXPECT_NE(statement.registry.find("@=\"" + component + "\""), std::string::npos) << statement.registry;
    // Not one path into the old tree may remain. The added slash limits the search to paths below
    // the prefix.
    EXPECT_EQ(statement.registry.find(prefix().string() + "/"), std::string::npos) << statement.registry;
}

TEST_F(InstallTest, ImportsAJetFileWithTheReaderOfTheComponentFolder) {
    // The command holds the database engine itself; its Jet reader lies in
    // the component folder, not beside the command.
    EXPECT_FALSE(fs::exists(prefix() / "bin/tallyleaf-jet-reader"));
    auto imported =
        tallyleaf::testing::RunCommand({(prefix() / "bin/tallyleaf").string(), "import-mdb",
                                        jetdb::testing::JetSample("testodbc.mdb"), work.file("imported.mdb")},
                                       {}, work);
    ASSERT_EQ(imported.exitCode, 0) << imported.out << imported.err;
    // The figures are those of testodbc.mdb and change only with that sample.
    EXPECT_NE(imported.out.find("(Jet 3): 1 table, 8 rows."), std::string::npos) << imported.out;
}

TEST_F(InstallTest, TheExampleSettingsFileWorksOnceItsPathsAreSet) {
    // Run for its side effect: it creates property.mdb, and because that file exists, the later
    // call does not write its own registry over the edited example.
    ASSERT_EQ(PrintSampleStatement(prefix(), work).print.exitCode, 0);
    std::string example = TempFolder::read((prefix() / "share/doc/tallyleaf/examples/registry.reg").string());
    ASSERT_TRUE(example.starts_with("REGEDIT4")) << example;
    // Each search starts again at the front, so the loop ends only because the path put in does
    // not itself contain "/srv/property".
    for (std::size_t at; (at = example.find("/srv/property")) != std::string::npos;)
        example.replace(at, std::string("/srv/property").size(), work.str());
    work.write("registry.reg", example);
    auto statement = PrintSampleStatement(prefix(), work);
    ASSERT_EQ(statement.print.exitCode, 0) << statement.print.out << statement.print.err;
    EXPECT_NE(statement.pdfText.find("Sean O'Brien"), std::string::npos) << statement.pdfText;
    // Its explanations stay: the component keeps the lines it does not change.
    EXPECT_NE(statement.registry.find("; The application folder"), std::string::npos) << statement.registry;
}

TEST_F(InstallTest, TheMonthEndScriptPrintsAMonthForEveryRunningTenancy) {
    // Creates the database and the registry file that the script's environment points to.
    ASSERT_EQ(PrintSampleStatement(prefix(), work).print.exitCode, 0);
    const std::map<std::string, std::string> environment{{"LC_ALL", "C"},
                                                         {"TALLYLEAF_REGISTRY", work.file("registry.reg")},
                                                         {"TALLYLEAF_USER_REGISTRY", work.file("user.reg")},
                                                         {"STATE_DIRECTORY", work.file("state")},
                                                         {"PRINTWELL_OUTPUT", ""}};
    const std::string script = (componentFolder() / "tallyleaf-month-end").string();
    // The month given sets both the period and the folder: "2026-11" covers the 1st to the 30th
    // and ends up in state/statements/2026-11.
    auto run = RunTool({script, "2026-11"}, scratch, environment);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("2026-11 (2026-11-01 to 2026-11-30)"), std::string::npos) << run.out;
    const fs::path statements = work.path() / "state/statements/2026-11";
    EXPECT_TRUE(fs::is_regular_file(statements / "O'BRIEN01.pdf")) << run.out << run.err;

    // A month that is not one is refused before anything runs.
    for (const char* month : {"2026-13", "2026-1", "November", "2026-11-01"}) {
        // The four cases are a month out of range, a month of one digit, a name and a full date.
        // Status 2 with the hint on stderr tells a refusal from a failed print.
        auto refused = RunTool({script, month}, scratch, environment);
        EXPECT_EQ(refused.exitCode, 2) << month;
        EXPECT_NE(refused.err.find("give it as YYYY-MM"), std::string::npos) << refused.err;
    }
}

TEST_F(InstallTest, TheMonthEndUnitsPassSystemdsCheck) {
    const fs::path units = prefix() / "lib/systemd/system";
    const std::string service = TempFolder::read((units / "tallyleaf-month-end.service").string());
    // The unit must carry the prefix chosen at installation, as systemd needs a full path. The
    // closing newline makes sure the script is called without arguments.
    EXPECT_NE(service.find("ExecStart=" + (componentFolder() / "tallyleaf-month-end").string() + "\n"),
              std::string::npos)
        << service;
    // The manual they name is looked up too, in the tree's own folder.
    auto verified = RunTool({"systemd-analyze", "verify", (units / "tallyleaf-month-end.service").string(),
                             (units / "tallyleaf-month-end.timer").string()},
                            scratch, {{"MANPATH", (prefix() / "share/man").string()}});
    EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;
    // Warnings count as failures too, even when the exit status is 0.
    EXPECT_EQ(verified.err, "");
}

}  // namespace
}  // namespace tallyleaf::packaging
