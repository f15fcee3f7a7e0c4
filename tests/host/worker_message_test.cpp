// The result frames of the batch's worker processes: a result comes back
// whole however the bytes are cut, and a frame that was cut short in the
// middle of a field, damaged, or is not a frame at all is refused, never
// taken for a result.
#include "host/worker_message.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>

namespace tallyleaf::host {
namespace {

constexpr std::size_t kHeader = 8, kTrailer = 4;

WorkerResult Sample() {
    WorkerResult result;
    result.tenant = 4'000'000'123ULL;
    result.outcome.status = platform::ReportStatus::Failed;
    result.outcome.outputMode = 6;
    result.outcome.file = "/out/.tallyleaf-staging-host-1-0/T1.pdf";
    result.outcome.printerQueue = "office";
    result.outcome.printJob = 64;
    result.outcome.recipient = "ann@example.com, bob@example.com";
    result.outcome.messages = 2;
    result.outcome.failureCause = platform::FailureCause::Output;
    result.outcome.errorNumber = 20014;
    result.outcome.errorSource = "Printwell.Report";
    result.outcome.errorDescription = std::string("Cannot reach the server.\nTry again. \xE2\x80\xA6") +
                                      std::string(1, '\0') + "after a NUL";
    result.boxes = {{"Tallyleaf", "Cant find tenant record."}, {"", ""}};
    return result;
}

std::string BodyOf(const std::string& frame) {
    return frame.substr(kHeader, frame.size() - kHeader - kTrailer);
}

TEST(WorkerMessageTest, AResultComesBackWholeHoweverTheBytesAreCut) {
    const WorkerResult first = Sample();
    WorkerResult second;  // all defaults: empty texts, no boxes
    second.tenant = 0;
    const std::string bytes = EncodeWorkerResult(first) + EncodeWorkerResult(second);

    WorkerResultReader together;
    together.Append(bytes);
    EXPECT_EQ(together.Next(), first);
    EXPECT_EQ(together.Next(), second);
    EXPECT_EQ(together.Next(), std::nullopt);
    EXPECT_FALSE(together.Broken());
    EXPECT_FALSE(together.Partial());

    WorkerResultReader byteByByte;
    std::vector<WorkerResult> got;
    for (char c : bytes) {
        byteByByte.Append(std::string_view(&c, 1));
        while (auto result = byteByByte.Next()) got.push_back(*result);
        ASSERT_FALSE(byteByByte.Broken()) << byteByByte.Problem();
    }
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], first);
    EXPECT_EQ(got[1], second);
}

// The laid-out pages of a report for the run's one file come back as they
// were: every print's section, place and texts, empty pages and texts too;
// counts the frame cannot hold are refused.
TEST(WorkerMessageTest, PagesComeBackAsTheyWere) {
    WorkerResult result = Sample();
    result.outcome.status = platform::ReportStatus::Printed;
    auto pages = std::make_shared<platform::ReportPages>();
    pages->definitionPath = "/srv/reports/RentSummary.rdn";
    pages->pages = {{{0, 0.0, 31.5, {"Rent Summary", "", "O'BRIEN01 \xE2\x80\xA6"}}, {3, 31.5, 6.25, {}}},
                    {},
                    {{7, 250.125, 12.0, {std::string(1, '\0'), "99999999.99"}}}};
    result.outcome.pages = pages;
    const std::string frame = EncodeWorkerResult(result);
    WorkerResultReader byteByByte;
    std::optional<WorkerResult> got;
    for (char c : frame) {
        byteByByte.Append(std::string_view(&c, 1));
        if (auto next = byteByByte.Next()) got = next;
        ASSERT_FALSE(byteByByte.Broken()) << byteByByte.Problem();
    }
    ASSERT_TRUE(got);
    ASSERT_TRUE(got->outcome.pages);
    EXPECT_EQ(*got->outcome.pages, *pages);
    EXPECT_EQ(*got, result);
    WorkerResult other = result;
    other.outcome.pages = std::make_shared<platform::ReportPages>(*pages);
    other.outcome.pages->pages[2][0].texts[1] = "9999999.99";
    EXPECT_FALSE(other == result) << "pages compare by what they hold";

    // The page count follows the flag and the definition's path.
    const std::string body = BodyOf(frame);
    const std::size_t flag = BodyOf(EncodeWorkerResult(Sample())).size() - 1;
    std::string badFlag = body;
    badFlag[flag] = 2;
    std::string manyPages = body;
    const std::uint32_t huge = 0x40000000;
    std::memcpy(manyPages.data() + flag + 1 + 4 + pages->definitionPath.size(), &huge, 4);
    for (const std::string& bad : {badFlag, manyPages, body.substr(0, body.size() - 3)}) {
        WorkerResultReader reader;
        reader.Append(WorkerFrame(bad));
        EXPECT_EQ(reader.Next(), std::nullopt);
        EXPECT_TRUE(reader.Broken());
    }
}

TEST(WorkerMessageTest, AFrameCutShortIsOnlyPartial) {
    const std::string frame = EncodeWorkerResult(Sample());
    WorkerResultReader reader;
    reader.Append(frame.substr(0, frame.size() - 1));
    EXPECT_EQ(reader.Next(), std::nullopt);
    EXPECT_FALSE(reader.Broken());
    EXPECT_TRUE(reader.Partial()) << "a worker that ended here left half a result";
}

TEST(WorkerMessageTest, WhatIsNoResultIsRefused) {
    const std::string good = EncodeWorkerResult(Sample());
    const std::string body = BodyOf(good);
    std::string badChecksum = good;
    badChecksum[kHeader + 3] ^= 0x01;
    std::string huge = good.substr(0, 4) + std::string("\xff\xff\xff\x7f", 4);
    // The body's first text (the file) said to be longer than the body.
    std::string longText = body;
    const std::uint32_t tooLong = 1'000'000;
    std::memcpy(longText.data() + 8 + 1 + 4, &tooLong, 4);
    std::string badStatus = body;
    badStatus[8] = 9;
    std::string badCause = body;
    // tenant, status, mode, file, queue, job, recipient, messages: then the cause.
    const WorkerResult sample = Sample();
    const std::size_t cause = 8 + 1 + 4 + (4 + sample.outcome.file.size()) +
                              (4 + sample.outcome.printerQueue.size()) + 4 +
                              (4 + sample.outcome.recipient.size()) + 4;
    badCause[cause] = 3;
    std::string manyBoxes = body;
    const std::uint32_t boxes = 0x10000000;
    // The count stands before the boxes: ("Tallyleaf", "Cant find tenant
    // record."), ("", ""), each text after its length, and the byte that
    // says there are no pages.
    const std::size_t boxCount = body.size() - 1 - (4 + 9 + 4 + 24) - (4 + 0 + 4 + 0) - 4;
    std::memcpy(manyBoxes.data() + boxCount, &boxes, 4);
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"not a frame", "hello, batch"},
        {"a wrong magic", "TLWX" + good.substr(4)},
        {"a damaged body", badChecksum},
        {"a length beyond any result", huge},
        {"a text longer than the frame", WorkerFrame(longText)},
        {"a status that is none", WorkerFrame(badStatus)},
        {"a failure cause that is none", WorkerFrame(badCause)},
        {"more boxes than bytes", WorkerFrame(manyBoxes)},
        {"bytes after the last field", WorkerFrame(body + "x")},
        {"a body cut inside a field", WorkerFrame(body.substr(0, 10))},
        {"an empty body", WorkerFrame("")},
    };
    for (const Case& c : cases) {
        WorkerResultReader reader;
        reader.Append(c.bytes);
        EXPECT_EQ(reader.Next(), std::nullopt) << c.name;
        EXPECT_TRUE(reader.Broken()) << c.name;
        EXPECT_FALSE(reader.Problem().empty()) << c.name;
        // Broken stays broken: a good frame after it is not believed.
        reader.Append(good);
        EXPECT_EQ(reader.Next(), std::nullopt) << c.name;
    }
}

}  // namespace
}  // namespace tallyleaf::host
