// The bash completion: every command and option of the built tallyleaf is
// offered, report names come from the component folder, --output offers
// its kinds and then file names, commands that take files offer theirs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "packaging/command_words.h"

namespace tallyleaf::packaging {
namespace {

namespace fs = std::filesystem;
using tallyleaf::testing::BinaryFolder;
using tallyleaf::testing::RunTool;
using tallyleaf::testing::ShellQuote;
using tallyleaf::testing::TempFolder;

class CompletionTest : public ::testing::Test {
protected:
    // What bash offers for the words typed so far, the last being the one
    // completed, typed in `folder`. The command is the build's tallyleaf.
    std::vector<std::string> Complete(std::vector<std::string> words, const fs::path& folder = {}) {
        // COMP_WORDS[0] is the command itself, as in a real shell: {"print", "--t"} becomes three
        // words, and COMP_CWORD is 2, the index of "--t".
        words.insert(words.begin(), BinaryFolder() + "/tallyleaf");
        std::string line = "COMP_WORDS=(";
        // Quoting keeps an empty last word as an element of the array; bare, it would vanish and
        // COMP_CWORD would point past the end.
        for (const auto& word : words) line += ShellQuote(word) + " ";
        line += "); COMP_CWORD=" + std::to_string(words.size() - 1) + "; ";
        const std::string script = std::string(TALLYLEAF_SOURCE_DIR) + "/packaging/tallyleaf.bash-completion";
        auto run = RunTool(
            {"bash", "-c",
             "cd " + ShellQuote((folder.empty() ? scratch.path() : folder).string()) + " && source " +
                 ShellQuote(script) + " && " + line + "_tallyleaf && printf '%s\\n' \"${COMPREPLY[@]}\""},
            scratch);
        // The status is _tallyleaf's when that fails and printf's otherwise, so the completion
        // must return 0 even when it offers nothing.
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // The semicolons in `line` end the && chain, so a failed cd shows up here, by its message,
        // and not in the exit code.
        EXPECT_EQ(run.err, "");
        std::vector<std::string> offered;
        std::istringstream lines(run.out);
        // With an empty COMPREPLY, printf still prints one blank line; dropping it makes "no
        // offers" an empty vector.
        for (std::string offer; std::getline(lines, offer);)
            if (!offer.empty()) offered.push_back(offer);
        // The order is by byte, and expected lists must follow it: "Networkable" before "apppath",
        // "pdf-dir:" before "pdf:". Duplicates stay, so a word offered twice fails an exact
        // comparison.
        std::sort(offered.begin(), offered.end());
        return offered;
    }
    static bool Offers(const std::vector<std::string>& offered, const std::string& word) {
        return std::find(offered.begin(), offered.end(), word) != offered.end();
    }
    TempFolder scratch;
};

TEST_F(CompletionTest, OffersEveryCommandAndEveryOptionOfEach) {
    const auto words = tallyleaf::testing::ReadCommandWords(scratch);
    // Were the help not understood, the list would be empty and the loop below would pass without
    // checking a thing.
    ASSERT_GE(words.commands.size(), 5u);
    const auto commands = Complete({""});
    for (const auto& command : words.commands) {
        EXPECT_TRUE(Offers(commands, command)) << command;
        const auto options = Complete({command, "--"});
        // ReadCommandWords makes an entry only for a command with at least one long option; for
        // one without, at() throws and the test fails.
        for (const auto& option : words.options.at(command))
            EXPECT_TRUE(Offers(options, option)) << command << " " << option;
    }
    EXPECT_TRUE(Offers(commands, "--version"));
    EXPECT_TRUE(Offers(commands, "--help"));
}

TEST_F(CompletionTest, CompletesTheWordBegun) {
    using Offered = std::vector<std::string>;
    EXPECT_EQ(Complete({"pr"}), (Offered{"print"}));
    // The whole list is compared, so a new option of print that begins with "--t" has to be added
    // here.
    EXPECT_EQ(Complete({"print", "--t"}), (Offered{"--tenant", "--to"}));
    EXPECT_EQ(Complete({"sample-db", "--f"}), (Offered{"--force"}));
    // After an option that takes a value, nothing is guessed.
    EXPECT_EQ(Complete({"print", "RentSummary", "--tenant", ""}), Offered{});
}

// config's verbs, then the sections and keys of the settings it takes.
TEST_F(CompletionTest, OffersTheVerbsAndSettingsOfConfig) {
    using Offered = std::vector<std::string>;
    EXPECT_EQ(Complete({"config", ""}), (Offered{"set", "show", "unset"}));
    EXPECT_EQ(Complete({"config", "set", ""}), (Offered{"Configure", "Settings"}));
    EXPECT_EQ(Complete({"config", "set", "Settings", ""}),
              (Offered{"DatabaseLocation", "Networkable", "apppath"}));
    EXPECT_EQ(Complete({"config", "unset", "Configure", "R"}), (Offered{"ReportLogo"}));
    EXPECT_EQ(Complete({"config", "show", ""}), Offered{});
    EXPECT_EQ(Complete({"tenants", "--w"}), (Offered{"--where-active-on"}));
}

TEST_F(CompletionTest, OffersTheReportsOfTheComponentFolder) {
    EXPECT_EQ(Complete({"print", "Rent"}), (std::vector<std::string>{"RentSummary"}));
}

TEST_F(CompletionTest, OffersTheOutputKindsAndThenFileNames) {
    EXPECT_EQ(Complete({"print", "RentSummary", "--output", "pdf"}),
              (std::vector<std::string>{"pdf-dir:", "pdf:"}));
    TempFolder folder;
    folder.write("statement.pdf", "");
    folder.write("notes.txt", "");
    fs::create_directory(folder.path() / "statements");
    // bash hands "pdf:st" over as "pdf", ":" and "st".
    EXPECT_EQ(Complete({"print", "RentSummary", "--output", "pdf", ":", "st"}, folder.path()),
              (std::vector<std::string>{"statement.pdf", "statements"}));
    EXPECT_EQ(
        Complete({"print", "RentSummary", "--all-tenants", "--output", "pdf-dir", ":", "st"}, folder.path()),
        (std::vector<std::string>{"statements"}));
    // Here the word being completed is the ":" itself, which counts as an empty file name:
    // everything in the folder is offered.
    EXPECT_EQ(Complete({"print", "RentSummary", "--output", "pdf", ":"}, folder.path()),
              (std::vector<std::string>{"notes.txt", "statement.pdf", "statements"}));
}

TEST_F(CompletionTest, OffersTheFilesACommandTakes) {
    TempFolder folder;
    for (const char* name : {"property.mdb", "old.mdb", "notes.txt", "libprintwell.so"})
        folder.write(name, "");
    fs::create_directory(folder.path() / "backups");
    using Offered = std::vector<std::string>;
    // Folders are offered beside the matching files, since the file wanted may lie inside one.
    EXPECT_EQ(Complete({"import-mdb", ""}, folder.path()), (Offered{"backups", "old.mdb", "property.mdb"}));
    EXPECT_EQ(Complete({"sample-db", "p"}, folder.path()), (Offered{"property.mdb"}));
    EXPECT_EQ(Complete({"register", ""}, folder.path()), (Offered{"backups", "libprintwell.so"}));
}

}  // namespace
}  // namespace tallyleaf::packaging
