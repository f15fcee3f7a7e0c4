// DataCreateSet, DataIsEmpty, DataEOF and DataMoveNext against a scripted
// database engine, so each failure path can be forced.
#include "general/recordset_operations.h"

#include <gtest/gtest.h>

#include "general/general_state.h"
#include "platform/error.h"
#include "support/application_folder.h"
#include "support/recording_message_boxes.h"

namespace tallyleaf::general {
namespace {

using tallyleaf::testing::RecordingMessageBoxes;

// Tests the recordset helpers against a fake engine whose failures can be called up at will.
// DataCreateSet reaches ScriptedDatabase through General().objDatabase, and the words in the SQL
// text decide whether it gets an error, an empty set or two rows. The other helpers then work on
// the ScriptedRecordset. Engine errors must end in a recorded message box and never reach the
// caller as exceptions.
platform::Error EngineError(std::int32_t number) {
    return platform::Error(number, "Tallyleaf Database Engine", "engine says no");
}

// One object plays both the recordset and its field list, so GetFields can return itself. The
// position counts from 0, and the set has ended once it equals the number of rows.
class ScriptedRecordset : public engines::Recordset, public engines::Fields {
public:
    explicit ScriptedRecordset(int rows) : rows_(rows) {}
    bool EOF_() const override {
        // Checked before the position, so a forced error hides whether rows are left.
        if (eofError) throw EngineError(eofError);
        return position_ >= rows_;
    }
    // The position starts at 0 and only grows, so in practice this is true just for a set without
    // rows.
    bool BOF() const override { return rows_ == 0 || position_ < 0; }
    void MoveNext() override {
        // With two rows, two moves succeed, the second landing on the end, and a third throws
        // 3021.
        if (position_ >= rows_) throw EngineError(3021);
        ++position_;
    }
    engines::Fields& GetFields() override { return *this; }
    std::shared_ptr<engines::Field> Item(const std::string&) override { throw EngineError(3265); }

    // Public so that a test can change it between calls; 0 means no forced error.
    std::int32_t eofError = 0;

private:
    int rows_;
    int position_ = 0;
};

// Keeps the arguments of the latest call for checking and picks the outcome from the SQL:
// "missing" throws 3078, "empty" gives no rows, anything else gives two.
class ScriptedDatabase : public engines::Database {
public:
    std::shared_ptr<engines::Recordset> OpenRecordset(const std::string& sql, std::int16_t type,
                                                      std::optional<std::int32_t> options,
                                                      std::int16_t lock) override {
        // Recorded before the throw below, so failed requests are kept as well.
        received.push_back(sql);
        lastType = type;
        lastLock = lock;
        lastOptions = options;
        if (sql.find("missing") != std::string::npos) throw EngineError(3078);
        return std::make_shared<ScriptedRecordset>(sql.find("empty") != std::string::npos ? 0 : 2);
    }
    std::vector<std::string> received;
    std::int16_t lastType = 0, lastLock = 0;
    std::optional<std::int32_t> lastOptions;
};

class RecordsetOperationsTest : public ::testing::Test {
protected:
    void SetUp() override { General().objDatabase = database; }
    // General() outlives the fixture, so its reference is dropped here to keep this database out
    // of later tests.
    void TearDown() override { General().objDatabase.reset(); }

    std::shared_ptr<ScriptedDatabase> database = std::make_shared<ScriptedDatabase>();
    tallyleaf::testing::ScopedApplicationFolder applicationFolder;
    RecordingMessageBoxes boxes;
};

TEST_F(RecordsetOperationsTest, CreateSetAdjustsTheTextAndPassesTypeAndLock) {
    RecordsetRef rs;
    std::string sql = "select * from glcodes where pay_extra_charges = true";
    DataCreateSet(rs, sql, engines::dbOpenDynaset, engines::dbOptimistic);
    ASSERT_TRUE(rs);
    // The caller's own string is rewritten, and the engine must receive that same adjusted text.
    EXPECT_EQ(sql, "select * from glcodes where pay_extra_charges = -1");
    EXPECT_EQ(database->received.back(), sql);
    // Compared with plain numbers, so a changed value of the engine constants would show up here.
    EXPECT_EQ(database->lastType, 2);
    EXPECT_EQ(database->lastLock, 3);
    // Options that were not given must arrive as absent, not as 0.
    EXPECT_FALSE(database->lastOptions.has_value());
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(RecordsetOperationsTest, FailedCreateSetReportsAndKeepsThePreviousSet) {
    RecordsetRef rs;
    std::string first = "select * from rows";
    DataCreateSet(rs, first, 8, 4);
    auto previous = rs;
    std::string bad = "select * from missing";
    DataCreateSet(rs, bad, 8, 4);
    // The caller's reference may be assigned only after the open succeeds; clearing it beforehand
    // would lose the working set.
    EXPECT_EQ(rs, previous);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, "Data Create Set");
    EXPECT_NE(boxes.boxes[0].text.find("3078 - engine says no"), std::string::npos);
}

TEST_F(RecordsetOperationsTest, CreateSetWithoutDatabaseReports) {
    General().objDatabase.reset();
    RecordsetRef rs;
    std::string sql = "select * from rows";
    DataCreateSet(rs, sql, 8, 4);
    EXPECT_FALSE(rs);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, "Data Create Set");
}

TEST_F(RecordsetOperationsTest, MissingRecordsetIsEmptyAndEndedButCannotMove) {
    RecordsetRef missing;
    // Asking about a missing set is answered quietly, while moving in one is reported, as the
    // single box below shows.
    EXPECT_TRUE(DataIsEmpty(missing));
    EXPECT_TRUE(DataEOF(missing));
    EXPECT_TRUE(boxes.boxes.empty());
    DataMoveNext(missing);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, "Move Next");
}

TEST_F(RecordsetOperationsTest, EmptyAndFilledSetsAndAWalk) {
    RecordsetRef empty, filled;
    std::string e = "select empty", f = "select rows";
    DataCreateSet(empty, e, 8, 4);
    DataCreateSet(filled, f, 8, 4);
    EXPECT_TRUE(DataIsEmpty(empty));
    EXPECT_FALSE(DataIsEmpty(filled));
    int rows = 0;
    // DataEOF is false at positions 0 and 1 and true at 2, giving two passes.
    while (!DataEOF(filled)) {
        ++rows;
        DataMoveNext(filled);
    }
    EXPECT_EQ(rows, 2);
    DataMoveNext(filled);  // past the end: reported, not thrown
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, "Move Next");
}

TEST_F(RecordsetOperationsTest, PositionTestErrors) {
    // The set has one row and stands on it, so an answer of empty or ended can only come from the
    // forced error.
    auto broken = std::make_shared<ScriptedRecordset>(1);
    RecordsetRef rs = broken;

    broken->eofError = 3704;  // a closed set is simply empty
    EXPECT_TRUE(DataIsEmpty(rs));
    EXPECT_TRUE(boxes.boxes.empty());

    // Unlike 3704, this number is reported, but the answer is still empty, so callers do not go on
    // to read rows.
    broken->eofError = 3420;
    EXPECT_TRUE(DataIsEmpty(rs));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, "Data Is Empty");

    // After an error the walk ends rather than looping for ever.
    EXPECT_TRUE(DataEOF(rs));
    ASSERT_EQ(boxes.boxes.size(), 2u);
    // Each helper reports under its own title, so the same engine error shows which question was
    // asked.
    EXPECT_EQ(boxes.boxes[1].title, "Data EOF");
}

}  // namespace
}  // namespace tallyleaf::general
