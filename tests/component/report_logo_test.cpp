// ReportLogoFilename: the setting, the "<Default>" marker, and the fallback
// to the default logo beside the component.
#include <gtest/gtest.h>

#include <cstdlib>

#include "component/cls_report.h"
#include "general/component_folder.h"
#include "platform/temp_registry.h"
#include "support/temp_folder.h"

namespace tallyleaf::component {
namespace {

using tallyleaf::testing::TempFolder;

// Checks which logo path ReportLogoFilename answers for a given registry setting. LogoWithSetting
// rewrites the temporary machine registry file, then asks a newly made clsReport, so each answer
// comes from the setting just written.
class ReportLogoTest : public ::testing::Test {
protected:
    std::string LogoWithSetting(const std::string* value) {
        std::string reg = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillbrook\\Configure]\r\n";
        // A null pointer leaves the value out altogether, which is a different case from a value
        // that names a missing file.
        if (value) reg += "\"ReportLogo\"=\"" + *value + "\"\r\n";
        tallyleaf::testing::TempRegistry::Write(registry.machineFile(), reg);
        return std::make_shared<clsReport>()->ReportLogoFilename();
    }
    tallyleaf::testing::TempRegistry registry;
    TempFolder folder;
};

TEST_F(ReportLogoTest, AnswersTheSettingOnlyWhenItNamesAnExistingFile) {
    const std::string defaultLogo = general::ComponentFolder() + "/reportlogo.bmp";
    // The content is just the text "png", so the answer below rests on the file's existence, not
    // on its being an image.
    const std::string existing = folder.write("logo.png", "png");
    const std::string marker = "<Default>", lowerMarker = "<default>", missing = folder.file("missing.png");

    EXPECT_EQ(LogoWithSetting(nullptr), defaultLogo);
    EXPECT_EQ(LogoWithSetting(&marker), defaultLogo);
    EXPECT_EQ(LogoWithSetting(&lowerMarker), defaultLogo);
    EXPECT_EQ(LogoWithSetting(&existing), existing);
    EXPECT_EQ(LogoWithSetting(&missing), defaultLogo);
}

}  // namespace
}  // namespace tallyleaf::component
