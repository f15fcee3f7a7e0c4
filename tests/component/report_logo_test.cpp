// ReportLogoFilename: the setting, the "<Default>" marker, and the fallback
// to the default logo beside the component.
#include <gtest/gtest.h>

#include <cstdlib>

#include "component/cls_report.h"
#include "data/component_folder.h"
#include "support/temp_folder.h"

namespace tallyleaf::component {
namespace {

using tallyleaf::testing::TempFolder;

class ReportLogoTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TALLYLEAF_REGISTRY", folder.file("registry.reg").c_str(), 1);
        ::setenv("TALLYLEAF_USER_REGISTRY", folder.file("user.reg").c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("TALLYLEAF_REGISTRY");
        ::unsetenv("TALLYLEAF_USER_REGISTRY");
    }
    std::string LogoWithSetting(const std::string* value) {
        std::string reg = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillbrook\\Configure]\r\n";
        if (value) reg += "\"ReportLogo\"=\"" + *value + "\"\r\n";
        folder.write("registry.reg", reg);
        return std::make_shared<clsReport>()->ReportLogoFilename();
    }
    TempFolder folder;
};

TEST_F(ReportLogoTest, AnswersTheSettingOnlyWhenItNamesAnExistingFile) {
    const std::string defaultLogo = data::ComponentFolder() + "/reportlogo.bmp";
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
