// PrintReport and hostile report names: a name with a folder separator, "..",
// or a zero byte is refused with error 5 before anything is opened, and a
// name that is only long or strange names no definition in the component
// folder, so nothing happens. A definition planted outside the component
// folder, which such names would reach, is never loaded.
#include <gtest/gtest.h>

#include <filesystem>

#include "component/cls_report.h"
#include "data/component_folder.h"
#include "data/general_state.h"
#include "platform/error.h"
#include "platform/temp_registry.h"
#include "support/application_folder.h"
#include "support/recording_message_boxes.h"
#include "support/temp_folder.h"

namespace tallyleaf::component {
namespace {

using tallyleaf::testing::RecordingMessageBoxes;
using tallyleaf::testing::TempFolder;

struct NameCase {
    const char* what;
    std::function<std::string(const std::string& trap)> name;  // trap: the planted definition, without ".rdn"
    bool refused;
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << c.what; }

// From the component folder up to the root, then down to `path`.
std::string UpFromComponentFolder(const std::string& path) {
    std::string up;
    for (auto part = std::filesystem::path(data::ComponentFolder()); part.has_relative_path();
         part = part.parent_path())
        up += "../";
    return up + path.substr(1);
}

class ReportNameTest : public ::testing::TestWithParam<NameCase> {
protected:
    tallyleaf::testing::TempRegistry registry;
    tallyleaf::testing::ScopedApplicationFolder applicationFolder;
    TempFolder folder;
    RecordingMessageBoxes boxes;
};

TEST_P(ReportNameTest, NeverOpensAFileOutsideTheComponentFolder) {
    // A valid-looking definition outside the component folder.
    std::string trap = folder.write("trap.rdn", "[[section]]\nname = \"Header\"\n");
    trap.resize(trap.size() - 4);
    const std::string name = GetParam().name(trap);

    auto report = std::make_shared<clsReport>();
    if (GetParam().refused) {
        try {
            report->PrintReport(name);
            FAIL() << "not refused";
        } catch (const platform::Error& e) {
            EXPECT_EQ(e.number(), platform::errors::kInvalidProcedureCall);
            EXPECT_NE(e.description().find("Give the name of a report definition in the component folder"),
                      std::string::npos)
                << e.description();
        }
    } else {
        EXPECT_NO_THROW(report->PrintReport(name));
    }
    // Nothing after the name check ran: no settings were read (the first
    // read writes the store test into the registry file), no database was
    // opened, no message was shown.
    EXPECT_FALSE(std::filesystem::exists(registry.machineFile()));
    EXPECT_FALSE(data::General().objDatabase);
    EXPECT_TRUE(boxes.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Names, ReportNameTest,
    ::testing::Values(
        NameCase{"UpToThePlantedDefinition",
                 [](const std::string& trap) { return UpFromComponentFolder(trap); }, true},
        NameCase{"AbsolutePath", [](const std::string& trap) { return trap; }, true},
        NameCase{"ParentFolder", [](const std::string&) { return std::string("../RentSummary"); }, true},
        NameCase{"SubFolder", [](const std::string&) { return std::string("sub/RentSummary"); }, true},
        NameCase{"Backslash", [](const std::string&) { return std::string("..\\RentSummary"); }, true},
        NameCase{"DotsAlone", [](const std::string&) { return std::string(".."); }, true},
        NameCase{"DotsInTheName", [](const std::string&) { return std::string("Rent..Summary"); }, true},
        NameCase{"ZeroByteBeforeAPath",
                 [](const std::string& trap) {
                     return std::string("RentSummary\0", 12) + UpFromComponentFolder(trap);
                 },
                 true},
        NameCase{"ZeroByteAtTheEnd", [](const std::string&) { return std::string("RentSummary\0", 12); },
                 true},
        NameCase{"EncodedDotsAreCharacters",
                 [](const std::string&) { return std::string("%2e%2e%2fRentSummary"); }, false},
        NameCase{"LongerThanAFileName", [](const std::string&) { return std::string(300, 'R'); }, false},
        NameCase{"LongerThanAPath", [](const std::string&) { return std::string(70000, 'R'); }, false},
        NameCase{"HiddenFile", [](const std::string&) { return std::string(".RentSummary"); }, false}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return info.param.what; });

}  // namespace
}  // namespace tallyleaf::component
