// DAO is not part of wine: the database engine's creation fails with error
// 429 naming DAO's ProgID, and StartDatabase takes its failure path, shown
// as "Start ADO" and followed by the status text.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "engines/database.h"
#include "general/database_connection.h"
#include "general/general_state.h"
#include "platform/error.h"
#include "platform/message_box.h"
#include "platform/windows/windows_api.h"

namespace tallyleaf::engines {
namespace {

class Apartment {
public:
    Apartment() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    ~Apartment() { CoUninitialize(); }
};

TEST(DaoDatabase, WithoutDaoCreationIsError429NamingIt) {
    Apartment apartment;
    try {
        CreateDBEngine();
        GTEST_SKIP() << "DAO 3.6 is installed here";
    } catch (const platform::Error& error) {
        EXPECT_EQ(error.number(), platform::errors::kCannotCreateObject);
        EXPECT_NE(error.description().find("'DAO.DBEngine.36'"), std::string::npos) << error.description();
    }
}

TEST(DaoDatabase, StartDatabaseReportsStartAdoAndTheStatus) {
    Apartment apartment;
    std::vector<std::pair<std::string, std::string>> boxes;
    platform::ScopedThreadMessageBoxHandler record(
        [&](const std::string& title, const std::string& text) { boxes.emplace_back(title, text); });
    EXPECT_FALSE(general::StartDatabase());
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].first, "Start ADO");
    EXPECT_NE(boxes[0].second.find("429 - ActiveX component can't create object"), std::string::npos)
        << boxes[0].second;
    EXPECT_EQ(boxes[1].first, "Tallyleaf");
    EXPECT_EQ(boxes[1].second, general::General().sDatabaseStatus);
    EXPECT_NE(boxes[1].second.find("\\property.mdb"), std::string::npos) << boxes[1].second;
}

}  // namespace
}  // namespace tallyleaf::engines
