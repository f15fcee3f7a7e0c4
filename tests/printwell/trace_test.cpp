// The trace file: one JSON line per load, print and end, fields in
// definition order with their texts, appended and written at once.
#include "printwell/trace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/error.h"
#include "printwell/errors.h"
#include "printwell/report.h"
#include "support.h"

namespace printwell {
namespace {

using nlohmann::ordered_json;
using tallyleaf::platform::Error;

// Reads a trace file back as one JSON value per line, which the tests compare with what they made
// the report or a TraceFile do. The ordered JSON type keeps members in file order, so comparing
// `dump()` texts also checks the order of the fields. A line that is not valid JSON makes `parse`
// throw and fails the calling test. The file is read anew on each call, so a test can look at it
// while the report is still open.
std::vector<ordered_json> TraceLines(const std::string& path) {
    std::vector<ordered_json> events;
    for (const std::string& line : testing::ReadLines(path)) events.push_back(ordered_json::parse(line));
    return events;
}

// Follows one report from load to end, with four traced events: the load, two prints and the end.
// Setting texts, clearing a section and setting the email address add no lines of their own.
TEST(TraceTest, RecordsLoadsPrintsAndTheEndAsTheyHappen) {
    testing::TempFolder folder;
    const std::string definition =
        testing::WriteFile(folder.file("fixture.rdn"), testing::kFixtureDefinition);
    const std::string trace = folder.file("run.jsonl");
    OutputSettings settings;
    settings.sideTracePath = trace;
    settings.mode = modes::kTraceFile;
    auto report = CreateReport(settings);

    report->LoadDefinition(definition);
    ASSERT_EQ(TraceLines(trace).size(), 1u);  // on disk before the report ends
    auto detail = report->GetSection("detail");
    detail->GetField("amount")->SetText("12.50");  // set out of definition order
    detail->GetField("item")->SetText("Rent, \"May\"");
    report->PrintSection("DETAIL");
    // A cleared section still traces all its fields, with empty texts, rather than leaving them
    // out.
    detail->Clear();
    report->PrintSection("Detail");
    report->SetEmailAddress("ann@example.com");
    report->EndReport();
    EXPECT_TRUE(report->Finished());

    auto events = TraceLines(trace);
    ASSERT_EQ(events.size(), 4u);
    // Built as JSON rather than written as a literal because the path is a temporary one and may
    // need escaping.
    EXPECT_EQ(events[0].dump(), ordered_json({{"event", "load"}, {"path", definition}}).dump());
    // The definition's spelling and order, whatever the caller wrote.
    EXPECT_EQ(events[1].dump(),
              R"({"event":"print","section":"Detail","fields":{"Item":"Rent, \"May\"","Amount":"12.50"}})");
    EXPECT_EQ(events[2].dump(), R"({"event":"print","section":"Detail","fields":{"Item":"","Amount":""}})");
    EXPECT_EQ(events[3].dump(),
              R"({"event":"end","cancelled":false,"outputMode":4,"emailAddress":"ann@example.com"})");
}

// The load event is written even though the load throws, and the report can still be ended
// afterwards. With both paths naming one file, two lines in total show that neither event is
// doubled.
TEST(TraceTest, AFailedLoadIsTracedAndTheEndShowsTheEmailMembersOnlyWhenSet) {
    testing::TempFolder folder;
    const std::string trace = folder.file("run.jsonl");
    OutputSettings settings;
    settings.tracePath = trace;      // PRINTWELL_OUTPUT=trace:PATH
    settings.sideTracePath = trace;  // and PRINTWELL_TRACE naming the same file: written once
    settings.mode = modes::kTraceFile;
    auto report = CreateReport(settings);
    EXPECT_THROW(report->LoadDefinition(folder.file("absent.rdn")), Error);
    report->SetCancelled(true);
    report->SetEmailSubject("Rent Summary");
    report->EndReport();

    auto events = TraceLines(trace);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["event"], "load");
    EXPECT_EQ(events[0]["path"], folder.file("absent.rdn"));
    // The subject was set and the address was not, so `emailAddress` is absent altogether rather
    // than empty or null.
    EXPECT_EQ(events[1].dump(),
              R"({"event":"end","cancelled":true,"outputMode":4,"emailSubject":"Rent Summary"})");
}

TEST(TraceTest, AppendsToWhatTheFileHolds) {
    testing::TempFolder folder;
    // The existing line ends with a newline, so the appended event starts on a line of its own.
    const std::string trace = testing::WriteFile(folder.file("run.jsonl"), "{\"event\":\"earlier\"}\n");
    TraceFile file(trace, "PRINTWELL_TRACE=" + trace);
    file.Write(EndEvent(false, 3, std::nullopt, std::nullopt));
    auto lines = testing::ReadLines(trace);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "{\"event\":\"earlier\"}");
    EXPECT_EQ(lines[1], R"({"event":"end","cancelled":false,"outputMode":3})");
}

// The message names the file and how the user named it.
TEST(TraceTest, AnUnwritableTraceNamesTheFile) {
    // Nothing can be created under /proc, even by root, so the write fails whoever runs the test.
    // The constructor stands outside the `try`: the error is expected from Write, not from naming
    // the file.
    TraceFile file("/proc/no-such-folder/run.jsonl", "--output trace:/proc/no-such-folder/run.jsonl");
    try {
        file.Write(LoadEvent("x.rdn"));
        // Without this, a Write that returned normally would let the test pass with nothing
        // checked.
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.number(), errors::kOutputFailed);
        EXPECT_THAT(e.description(),
                    ::testing::HasSubstr("Cannot write the trace file /proc/no-such-folder/run.jsonl"));
        EXPECT_THAT(e.description(),
                    ::testing::HasSubstr("Check --output trace:/proc/no-such-folder/run.jsonl,"));
        // The file was named by the command line option here, so the advice must not mention an
        // environment variable the user never set.
        EXPECT_THAT(e.description(), ::testing::Not(::testing::HasSubstr("PRINTWELL")));
    }
}

TEST(TraceTest, TextsThatAreNotUtf8AreStillWritten) {
    testing::TempFolder folder;
    const std::string trace = folder.file("run.jsonl");
    TraceFile file(trace, "trace:" + trace);
    // The byte E9 opens a three-byte UTF-8 sequence that never follows, so the text is invalid.
    // The JSON library's default is to throw on such text when dumping; the trace instead holds
    // the replacement character, bytes EF BF BD, after an unchanged "caf".
    file.Write(PrintEvent("S", {{"F", std::string("caf\xe9", 4)}}));
    auto events = TraceLines(trace);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["fields"]["F"], "caf\xef\xbf\xbd");
}

}  // namespace
}  // namespace printwell
