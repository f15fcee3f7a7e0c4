// StartDatabase: the choice of file from the settings, the fallback from the
// network location, the status text and the failure path.
#include "general/database_connection.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "general/general_state.h"
#include "platform/temp_registry.h"
#include "support/fixture_database.h"
#include "support/recording_message_boxes.h"
#include "support/temp_folder.h"

namespace tallyleaf::general {
namespace {

using tallyleaf::testing::FixtureDatabase;
using tallyleaf::testing::RecordingMessageBoxes;
using tallyleaf::testing::ShownBox;
using tallyleaf::testing::TempFolder;

// Runs StartDatabase against settings written to a temporary registry and database files laid out
// in temporary folders. Each test writes its settings first, then calls StartDatabase and checks
// three results: the boxes shown, the status text and the database held in General(). That state
// is global, so it is reset before and after each test; several expectations rely on starting with
// an empty status and no database.
class StartDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override { General() = GeneralState{}; }
    void TearDown() override { General() = GeneralState{}; }
    // Settings values as REGEDIT4 value lines.
    void Settings(const std::string& values) {
        // The header and key are supplied here, so values must consist of complete lines, each
        // ending in CR LF.
        tallyleaf::testing::TempRegistry::Write(
            registry.machineFile(),
            "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillbrook\\Settings]\r\n" + values);
    }
    // Nothing is escaped: a backslash or quote in text would have to arrive already escaped for
    // the REGEDIT4 format.
    static std::string Value(const std::string& name, const std::string& text) {
        return "\"" + name + "\"=\"" + text + "\"\r\n";
    }

    tallyleaf::testing::TempRegistry registry;
    TempFolder folder;
    TempFolder network;
    // Must stay declared below folder, whose path it reads during construction. The folder is only
    // named here; tests that need it on disk create it.
    std::string app = folder.str() + "/app";
    RecordingMessageBoxes boxes;
};

TEST_F(StartDatabaseTest, NetworkingOffOpensTheApplicationFoldersFile) {
    std::filesystem::create_directories(app);
    FixtureDatabase db(app + "/property.mdb");
    // A location is configured but Networkable is absent, so the location must be ignored without
    // a box about it.
    Settings(Value("apppath", app) + Value("DatabaseLocation", "/nowhere/property.mdb"));
    EXPECT_TRUE(StartDatabase());
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(General().sAppPath, app);
    EXPECT_EQ(General().sDatabaseStatus, "No networking enabled, using " + app + "/property.mdb");
    EXPECT_TRUE(General().objDatabase);
}

TEST_F(StartDatabaseTest, NetworkingOnOpensTheConfiguredFile) {
    FixtureDatabase db(network.file("shared.mdb"));
    // The application folder is never created in this test, so success can only come from the
    // shared file.
    Settings(Value("apppath", app) + "\"Networkable\"=dword:00000001\r\n" +
             Value("DatabaseLocation", db.path()));
    EXPECT_TRUE(StartDatabase());
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(General().sDatabaseStatus,
              "Networking enabled.  Attempting to use " + db.path() + "\r\nDatabase file found");
}

TEST_F(StartDatabaseTest, MissingOrFolderNetworkLocationFallsBackToTheApplicationFolder) {
    std::filesystem::create_directories(app);
    FixtureDatabase db(app + "/property.mdb");
    // The second location exists but is a folder, so a check for mere existence would wrongly
    // accept it.
    for (const std::string& location : {network.file("missing.mdb"), network.str()}) {
        // The comparison below covers the whole list, so the box of the previous round has to go
        // first.
        boxes.boxes.clear();
        Settings(Value("apppath", app) + Value("Networkable", "-1") + Value("DatabaseLocation", location));
        EXPECT_TRUE(StartDatabase());
        const std::string fallback =
            "Unable to access \r\n" + location + "\r\nReverting back to \r\n" + app + "/property.mdb";
        // Falling back is a notice and not a failure: one box appears, and the call still returns
        // true.
        EXPECT_EQ(boxes.boxes, (std::vector<ShownBox>{{"Tallyleaf", fallback}}));
        EXPECT_EQ(General().sDatabaseStatus,
                  "Networking enabled.  Attempting to use " + location + "\r\n" + fallback);
    }
}

TEST_F(StartDatabaseTest, FailedOpenReportsThenShowsTheStatusAndKeepsTheEarlierDatabase) {
    std::filesystem::create_directories(app);
    FixtureDatabase db(app + "/property.mdb");
    Settings(Value("apppath", app));
    ASSERT_TRUE(StartDatabase());
    auto earlier = General().objDatabase;

    // This folder exists but holds no property.mdb, so choosing the path succeeds and only the
    // open fails, with 3024.
    const std::string empty = folder.str() + "/empty";
    std::filesystem::create_directories(empty);
    Settings(Value("apppath", empty));
    EXPECT_FALSE(StartDatabase());
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[0].title, "Start ADO");
    EXPECT_NE(boxes.boxes[0].text.find("3024 - "), std::string::npos) << boxes.boxes[0].text;
    EXPECT_EQ(boxes.boxes[1],
              (ShownBox{"Tallyleaf", "No networking enabled, using " + empty + "/property.mdb"}));
    // The held database may be replaced only after a successful open, so the earlier object must
    // still be the same one.
    EXPECT_EQ(General().objDatabase, earlier);
}

TEST_F(StartDatabaseTest, NetworkableThatIsNotANumberShowsThePreviousStatus) {
    // Converting "abc" fails before any new status is composed, so the second box shows what the
    // status held before, here the empty text left by SetUp.
    Settings(Value("apppath", app) + Value("Networkable", "abc"));
    EXPECT_FALSE(StartDatabase());
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[0].title, "Start ADO");
    EXPECT_NE(boxes.boxes[0].text.find("13 - Type mismatch"), std::string::npos);
    EXPECT_EQ(boxes.boxes[1], (ShownBox{"Tallyleaf", ""}));
}

TEST_F(StartDatabaseTest, TrailingSeparatorIsKeptAsItIs) {
    std::filesystem::create_directories(app);
    FixtureDatabase db(app + "/property.mdb");
    Settings(Value("apppath", app + "/"));
    EXPECT_TRUE(StartDatabase());
    // The separator is added without looking at how apppath ends, so "app/" plus "/property.mdb"
    // gives two slashes in the status, and the file still opens.
    EXPECT_EQ(General().sDatabaseStatus, "No networking enabled, using " + app + "//property.mdb");
}

}  // namespace
}  // namespace tallyleaf::general
