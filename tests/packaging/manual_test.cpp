// tallyleaf(1): groff reads it without a warning, and it describes each
// command and each option the command takes.
#include <gtest/gtest.h>

#include <string>

#include "packaging/command_words.h"

namespace tallyleaf::packaging {
namespace {

using tallyleaf::testing::RunTool;
using tallyleaf::testing::TempFolder;

// SetUp loads the built page as text and turns "\-" into "-", so that "\-\-tenant" in the source
// is found as "--tenant". Most tests search that text; the formatting test gives man the untouched
// file instead.
class ManualTest : public ::testing::Test {
protected:
    void SetUp() override {
        manual = TempFolder::read(page);
        ASSERT_FALSE(manual.empty()) << page;
        // The page as its reader sees the words: "\-" is a "-".
        for (std::size_t at; (at = manual.find("\\-")) != std::string::npos;) manual.erase(at, 1);
    }
    const std::string page = std::string(TALLYLEAF_BUILD_DIR) + "/packaging/tallyleaf.1";
    std::string manual;
    TempFolder scratch;
};

TEST_F(ManualTest, FormatsWithoutWarnings) {
    // A fixed width and locale keep the warnings from depending on the machine. With -Z the output
    // stays in groff's intermediate form, enough to show that the page was processed.
    auto formatted = RunTool({"man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", page}, scratch,
                             {{"MANWIDTH", "80"}, {"LC_ALL", "C.UTF-8"}});
    EXPECT_EQ(formatted.exitCode, 0) << formatted.err;
    // Warnings arrive on stderr and need not change the exit status, so it must be empty.
    EXPECT_EQ(formatted.err, "");
    EXPECT_NE(formatted.out.find("tallyleaf"), std::string::npos);
}

TEST_F(ManualTest, CarriesTheComponentsVersion) {
    EXPECT_NE(manual.find("\n.TH TALLYLEAF 1 "), std::string::npos);
    EXPECT_NE(manual.find("\"Tallyleaf " TALLYLEAF_COMPONENT_VERSION "\""), std::string::npos);
}

TEST_F(ManualTest, DescribesEveryCommandAndItsOptions) {
    const auto words = tallyleaf::testing::ReadCommandWords(scratch);
    ASSERT_GE(words.commands.size(), 5u);
    for (const auto& command : words.commands) {
        // The space after the name keeps a longer command with the same beginning from matching.
        EXPECT_NE(manual.find("\n.SS " + command + " "), std::string::npos)
            << "no subsection \".SS " << command << "\" under COMMANDS";
        EXPECT_NE(manual.find("\n.B " + command + "\n"), std::string::npos) << "no synopsis of " << command;
        for (const auto& option : words.options.at(command)) {
            // Left out here because --help is looked for once, for the whole page, below.
            if (option == "--help") continue;
            EXPECT_NE(manual.find(option), std::string::npos) << command << " " << option;
        }
    }
    for (const char* option : {"--version", "--help"})
        EXPECT_NE(manual.find(option), std::string::npos) << option;
    for (const char* section : {"SYNOPSIS", "COMMANDS", "SETTINGS", "ENVIRONMENT", "EXIT STATUS", "FILES"})
        EXPECT_NE(manual.find(std::string("\n.SH ") + section + "\n"), std::string::npos) << section;
}

}  // namespace
}  // namespace tallyleaf::packaging
