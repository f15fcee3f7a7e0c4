// Damaged Jet files through the commands a user runs: `tallyleaf import-mdb`
// and `tallyleaf print` with the file as the application's property.mdb.
// The copies of Debian's Monitor.mdb are damaged where libmdb once crashed,
// looped or flooded the terminal with warnings, and by truncation; each
// gives a clean result: a copy, or error 3343 with its reason, never a
// crash or a hang, and standard error stays a few lines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "jetdb/jet_samples.h"
#include "support/machine_registry.h"
#include "support/run_command.h"

namespace tallyleaf::host {
namespace {

using tallyleaf::testing::BinaryFolder;
using tallyleaf::testing::RunCommand;
using tallyleaf::testing::TempFolder;
using ::testing::HasSubstr;
using ::testing::Not;

struct Damage {
    const char* name;
    std::string bytes;
    // What import-mdb says: "" for a copy made, else the reason it gives.
    const char* refusal;
    // Whether opening the file fails already (a damaged catalog); print
    // never reads the sample's table.
    bool atOpen;
};

std::string Edited(std::string bytes, std::size_t at, char value) {
    bytes.at(at) = value;
    return bytes;
}

std::vector<Damage> Damages() {
    const std::string monitor = TempFolder::read(jetdb::testing::JetSample("Monitor.mdb"));
    const std::size_t page = 4096;
    return {
        // The catalog's usage map names a row that is not there.
        {"catalog usage map", Edited(monitor, 2 * page + 55, '\xff'), "list of pages is damaged", true},
        // A catalog entry's properties, which the reader never parses: a
        // chunk of length 0, and a chunk length damaged two ways.
        {"property chunk of length 0", Edited(monitor, 14 * page + 2857, '\0'), "", false},
        {"property chunk length", Edited(monitor, 14 * page + 2883, '\0'), "", false},
        {"property chunk length high byte", Edited(monitor, 14 * page + 2884, '\xff'), "", false},
        {"only the header page", monitor.substr(0, page), "cannot be read", true},
        {"cut inside the table's data page", monitor.substr(0, 17 * page + 3900),
         "a page of the table lies past the file's end", false},
        // Comment said to be an OLE Object: its text is no long value.
        {"a text taken for an OLE Object", Edited(monitor, 15 * page + 63 + 25 * 11, '\x0b'),
         "the long value in the column 'Comment' is damaged", false},
    };
}

TEST(DamagedJetFile, ImportMdbCopiesItOrExplainsWhy) {
    for (const Damage& damage : Damages()) {
        TempFolder folder;
        std::string source = folder.write("damaged.mdb", damage.bytes);
        std::string target = folder.file("copy.mdb");
        auto result = RunCommand({BinaryFolder() + "/tallyleaf", "import-mdb", source, target}, {}, folder);
        EXPECT_LT(result.err.size(), 2000u) << damage.name << ": " << result.err.substr(0, 2000);
        if (*damage.refusal == '\0') {
            EXPECT_EQ(result.exitCode, 0) << damage.name << ": " << result.err;
            EXPECT_THAT(result.out, HasSubstr("Monitor_Authenticate: 1 row\n")) << damage.name;
        } else {
            EXPECT_EQ(result.exitCode, 1) << damage.name;
            EXPECT_THAT(result.err, HasSubstr("Unrecognized database format")) << damage.name;
            EXPECT_THAT(result.err, HasSubstr(damage.refusal)) << damage.name;
            EXPECT_THAT(result.err, HasSubstr("restore a backup copy")) << damage.name;
            EXPECT_FALSE(std::filesystem::exists(target)) << damage.name;
        }
    }
}

TEST(DamagedJetFile, PrintReportsItAndEnds) {
    for (const Damage& damage : Damages()) {
        TempFolder folder;
        folder.write("property.mdb", damage.bytes);
        folder.write("registry.reg", tallyleaf::testing::MachineRegistryWithAppPath(folder.str()));
        auto result = RunCommand({BinaryFolder() + "/tallyleaf", "print", "RentSummary", "--tenant", "T1",
                                  "--from", "2026-01-01", "--to", "2026-12-31"},
                                 {{"LC_ALL", "C"},
                                  {"TALLYLEAF_REGISTRY", folder.file("registry.reg")},
                                  {"TALLYLEAF_USER_REGISTRY", folder.file("user.reg")},
                                  {"PRINTWELL_OUTPUT", "trace:" + folder.file("trace.jsonl")}},
                                 folder);
        // The run ends as a refused one (3: the sample has none of the host's
        // tables) or with the database's error shown (1); never by a signal.
        EXPECT_TRUE(result.exitCode == 3 || result.exitCode == 1) << damage.name << ": " << result.exitCode;
        EXPECT_LT(result.err.size(), 8000u) << damage.name;
        EXPECT_THAT(result.err, Not(HasSubstr("Warning:"))) << damage.name;
        if (!damage.atOpen)
            EXPECT_THAT(result.err, HasSubstr("3078 - The database engine cannot find the input table"))
                << damage.name;
        else
            EXPECT_THAT(result.err, HasSubstr("3343 - Unrecognized database format")) << damage.name;
    }
}

}  // namespace
}  // namespace tallyleaf::host
