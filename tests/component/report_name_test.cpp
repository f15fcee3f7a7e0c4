// PrintReport and the report names a host may give: the definition path is
// the component folder, a separator, the name as given and ".rdn", so a name
// with folder parts or ".." reaches the definition it names, wherever that
// lies; a name holding NUL, which no path can hold, is refused with error 5
// before anything is opened; a name that is only long or strange names no
// definition, so nothing happens.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "component/cls_report.h"
#include "component/report_definition.h"
#include "general/component_folder.h"
#include "general/general_state.h"
#include "platform/error.h"
#include "platform/temp_registry.h"
#include "settings/read_setting.h"
#include "support/application_folder.h"
#include "support/machine_registry.h"
#include "support/recording_message_boxes.h"
#include "support/temp_folder.h"

namespace tallyleaf::component {
namespace {

namespace fs = std::filesystem;
using tallyleaf::testing::RecordingMessageBoxes;
using tallyleaf::testing::TempFolder;

constexpr const char* kDefinition = "[[section]]\nname = \"Header\"\n";

// A folder of definitions inside the component folder for the test's life:
// Existing.rdn and the hidden .Hidden.rdn.
class ComponentSubFolder {
public:
    ComponentSubFolder()
        : path_(fs::path(general::ComponentFolder()) / ("reports-" + std::to_string(::getpid()))) {
        fs::create_directories(path_);
        std::ofstream(path_ / "Existing.rdn") << kDefinition;
        std::ofstream(path_ / ".Hidden.rdn") << kDefinition;
    }
    ~ComponentSubFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    ComponentSubFolder(const ComponentSubFolder&) = delete;
    ComponentSubFolder& operator=(const ComponentSubFolder&) = delete;

    std::string name() const { return path_.filename().string(); }

private:
    fs::path path_;
};

// What the names are made from: the planted definition outside the
// component folder (without ".rdn") and the folder inside it.
struct Places {
    std::string trap;
    std::string subFolder;
};

enum class Outcome { Refused, NothingHappens, ReachesTheDefinition };

struct NameCase {
    const char* what;
    std::function<std::string(const Places&)> name;
    Outcome outcome;
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << c.what; }

// From the component folder up to the root, then down to `path`.
std::string UpFromComponentFolder(const std::string& path) {
    std::string up;
    for (auto part = fs::path(general::ComponentFolder()); part.has_relative_path();
         part = part.parent_path())
        up += "../";
    return up + path.substr(1);
}

class ReportNameTest : public ::testing::TestWithParam<NameCase> {
protected:
    void SetUp() override {
        // Each case sees its own registry file, so this thread's store test
        // must run again: its first settings read is what shows a run started.
        settings::RegistryState = 0;
        // The application folder holds no database, and a run that starts
        // logs its failure to open it there, not in the component folder.
        registry.Write(registry.machineFile(),
                       tallyleaf::testing::MachineRegistryWithAppPath(applicationFolder.folder().str()));
        registryBefore = registry.Read(registry.machineFile());
    }

    tallyleaf::testing::TempRegistry registry;
    tallyleaf::testing::ScopedApplicationFolder applicationFolder;
    TempFolder folder;
    ComponentSubFolder subFolder;
    RecordingMessageBoxes boxes;
    std::string registryBefore;
};

TEST_P(ReportNameTest, UsesTheNameAsGiven) {
    std::string trap = folder.write("trap.rdn", kDefinition);
    trap.resize(trap.size() - 4);
    const std::string name = GetParam().name(Places{trap, subFolder.name()});

    auto report = std::make_shared<clsReport>();
    switch (GetParam().outcome) {
        case Outcome::Refused:
            try {
                report->PrintReport(name);
                FAIL() << "not refused";
            } catch (const platform::Error& e) {
                EXPECT_EQ(e.number(), platform::errors::kInvalidProcedureCall);
                EXPECT_NE(e.description().find("holds a NUL character"), std::string::npos)
                    << e.description();
            }
            break;
        case Outcome::NothingHappens:
            EXPECT_NO_THROW(report->PrintReport(name));
            break;
        case Outcome::ReachesTheDefinition:
            // The run starts: the settings are read, the database does not
            // open (there is none), and the report engine, which this
            // test's registry does not hold, cannot be created.
            try {
                report->PrintReport(name);
                FAIL() << "the run did not start";
            } catch (const platform::Error& e) {
                EXPECT_EQ(e.number(), platform::errors::kCannotCreateObject) << e.description();
                EXPECT_NE(e.description().find("Printwell.Report"), std::string::npos) << e.description();
            }
            EXPECT_NE(registry.Read(registry.machineFile()), registryBefore) << "no setting was read";
            EXPECT_FALSE(boxes.boxes.empty()) << "the database was not opened";
            EXPECT_EQ(report->sReportFilename(), name);
            return;
    }
    EXPECT_EQ(report->sReportFilename(), name);
    // Nothing after the name check ran: no settings were read (the first
    // read writes the store test into the registry file), no database was
    // opened, no message was shown.
    EXPECT_EQ(registry.Read(registry.machineFile()), registryBefore);
    EXPECT_FALSE(general::General().objDatabase);
    EXPECT_TRUE(boxes.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Names, ReportNameTest,
    ::testing::Values(
        NameCase{"SubFolder", [](const Places& p) { return p.subFolder + "/Existing"; },
                 Outcome::ReachesTheDefinition},
        NameCase{"UpAndBackDown",
                 [](const Places& p) {
                     return "../" + fs::path(general::ComponentFolder()).filename().string() + "/" +
                            p.subFolder + "/Existing";
                 },
                 Outcome::ReachesTheDefinition},
        NameCase{"UpToADefinitionOutside", [](const Places& p) { return UpFromComponentFolder(p.trap); },
                 Outcome::ReachesTheDefinition},
        NameCase{"SameFolderThroughDot", [](const Places& p) { return "./" + p.subFolder + "/./Existing"; },
                 Outcome::ReachesTheDefinition},
        // An absolute path is joined to the component folder like any name.
        NameCase{"AbsolutePathIsJoined", [](const Places& p) { return p.trap; }, Outcome::NothingHappens},
        NameCase{"MissingInASubFolder", [](const Places& p) { return p.subFolder + "/RentSummary"; },
                 Outcome::NothingHappens},
        NameCase{"HiddenInASubFolder", [](const Places& p) { return p.subFolder + "/.Hidden"; },
                 Outcome::NothingHappens},
        // Linux paths have no "\": it is part of the file's name.
        NameCase{"BackslashIsACharacter", [](const Places& p) { return p.subFolder + "\\Existing"; },
                 Outcome::NothingHappens},
        NameCase{"ParentFolder", [](const Places&) { return std::string("../NoSuchReport"); },
                 Outcome::NothingHappens},
        NameCase{"DotsAlone", [](const Places&) { return std::string(".."); }, Outcome::NothingHappens},
        NameCase{"DotsInTheName", [](const Places&) { return std::string("Rent..Summary"); },
                 Outcome::NothingHappens},
        NameCase{
            "ZeroByteBeforeAPath",
            [](const Places& p) { return std::string("RentSummary\0", 12) + UpFromComponentFolder(p.trap); },
            Outcome::Refused},
        NameCase{"ZeroByteAtTheEnd", [](const Places&) { return std::string("RentSummary\0", 12); },
                 Outcome::Refused},
        NameCase{"ZeroByteInASubFolderName",
                 [](const Places& p) { return p.subFolder + std::string("\0/Existing", 10); },
                 Outcome::Refused},
        NameCase{"EncodedDotsAreCharacters",
                 [](const Places&) { return std::string("%2e%2e%2fRentSummary"); }, Outcome::NothingHappens},
        NameCase{"LongerThanAFileName", [](const Places&) { return std::string(300, 'R'); },
                 Outcome::NothingHappens},
        NameCase{"LongerThanAPath", [](const Places&) { return std::string(70000, 'R'); },
                 Outcome::NothingHappens},
        NameCase{"HiddenFile", [](const Places&) { return std::string(".RentSummary"); },
                 Outcome::NothingHappens}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return info.param.what; });

TEST(DefinitionPathTest, JoinsTheNameAsGivenAndAlwaysAddsTheExtension) {
    EXPECT_EQ(DefinitionPath("/opt/c", "RentSummary"), "/opt/c/RentSummary.rdn");
    EXPECT_EQ(DefinitionPath("/opt/c", "Reports/Rent"), "/opt/c/Reports/Rent.rdn");
    EXPECT_EQ(DefinitionPath("/opt/c", "../Other/Rent"), "/opt/c/../Other/Rent.rdn");
    EXPECT_EQ(DefinitionPath("/opt/c", "Rent.rdn"), "/opt/c/Rent.rdn.rdn");
    EXPECT_EQ(DefinitionPath("/", "Rent"), "//Rent.rdn");
    EXPECT_TRUE(IsUsableReportName("../Reports/Rent"));
    EXPECT_TRUE(IsUsableReportName(""));
    EXPECT_FALSE(IsUsableReportName(std::string_view("Rent\0x", 6)));
}

}  // namespace
}  // namespace tallyleaf::component
