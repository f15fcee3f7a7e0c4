// tallyleaf print with a Jet file as the application folder's property.mdb,
// as a user who points "apppath" at the host's own folder has: the database
// opens (no "Start ADO" report, no "Unrecognized database format"), and the
// report's queries reach the file's tables. Debian's Monitor.mdb has none
// of the host's tables, so each query names the table it could not find.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "jetdb/jet_samples.h"
#include "support/machine_registry.h"
#include "support/run_command.h"

namespace tallyleaf::host {
namespace {

using tallyleaf::testing::TempFolder;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(JetPropertyFile, PrintOpensItAndQueriesItsTables) {
    TempFolder folder;
    std::filesystem::copy_file(jetdb::testing::JetSample("Monitor.mdb"), folder.file("property.mdb"));
    folder.write("registry.reg", tallyleaf::testing::MachineRegistryWithAppPath(folder.str()));
    auto result = tallyleaf::testing::RunCommand(
        {tallyleaf::testing::BinaryFolder() + "/tallyleaf", "print", "RentSummary", "--tenant", "T1",
         "--from", "2026-01-01", "--to", "2026-12-31"},
        {{"LC_ALL", "C"},
         {"TALLYLEAF_REGISTRY", folder.file("registry.reg")},
         {"TALLYLEAF_USER_REGISTRY", folder.file("user.reg")},
         {"PRINTWELL_OUTPUT", "trace:" + folder.file("trace.jsonl")}},
        folder);
    EXPECT_THAT(result.err, Not(HasSubstr("Start ADO")));
    EXPECT_THAT(result.err, Not(HasSubstr("Unrecognized database format")));
    EXPECT_THAT(result.err,
                HasSubstr("3078 - The database engine cannot find the input table or query 'options'"));
    EXPECT_THAT(result.err, HasSubstr("'tenancy'"));
    EXPECT_THAT(result.err, HasSubstr("Cant find tenant record."));
}

}  // namespace
}  // namespace tallyleaf::host
