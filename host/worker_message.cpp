// The worker's result frame: fixed-width numbers in the machine's own byte
// order (both ends are the same program on the same machine), texts as a
// length and their bytes.
#include "host/worker_message.h"

#include <xxhash.h>

#include <cstring>
#include <memory>

namespace tallyleaf::host {
namespace {

// Packs a worker's result into a checksummed frame and unpacks such frames from a stream that
// arrives in pieces of any size. EncodeWorkerResult writes the fields with Writer and has
// WorkerFrame add the magic, length and checksum. On the other side Append collects bytes, and
// Next checks the frame as a whole before a Reader takes its fields one by one. The body carries
// no field names or tags, so the order and width of the writes in EncodeWorkerResult and of the
// reads in Next must change together.
constexpr char kMagic[4] = {'T', 'L', 'W', 'R'};
constexpr std::size_t kHeader = sizeof kMagic + sizeof(std::uint32_t);
constexpr std::size_t kTrailer = sizeof(std::uint32_t);

class Writer {
public:
    // The type of the argument decides how many bytes are written, which is why callers cast sizes
    // and enumerations to a fixed width first.
    template <typename Number>
    void Put(Number value) {
        char bytes[sizeof value];
        std::memcpy(bytes, &value, sizeof value);
        out_.append(bytes, sizeof value);
    }
    void Text(const std::string& text) {
        Put(static_cast<std::uint32_t>(text.size()));
        out_ += text;
    }
    std::string& Bytes() { return out_; }

private:
    std::string out_;
};

// Reads a body; any read past its end, or a value out of range, makes it
// fail (and every later read gives zeros).
class Reader {
public:
    // Only a view is kept, so the bytes behind it must stay unchanged while the reader is in use.
    explicit Reader(std::string_view body) : body_(body) {}
    template <typename Number>
    Number Get() {
        Number value{};
        if (!Take(sizeof value)) return value;
        // Take has already moved `at_` past the value, so its bytes begin sizeof value before it.
        std::memcpy(&value, body_.data() + at_ - sizeof value, sizeof value);
        return value;
    }
    std::string Text() {
        const auto size = Get<std::uint32_t>();
        // If the length itself could not be read, `size` is 0, but Take still refuses because the
        // problem is set.
        if (!Take(size)) return {};
        return std::string(body_.substr(at_ - size, size));
    }
    // An enumeration stored as a byte, at most `last`.
    template <typename Enum>
    Enum Choice(Enum last) {
        const auto value = Get<std::uint8_t>();
        // `last` must be the highest enumerator; one added after it would be refused until the
        // calls in Next name it. A value out of range is still returned, so callers must look at
        // Problem before using the result.
        if (value > static_cast<std::uint8_t>(last)) Fail("a value out of range");
        return static_cast<Enum>(value);
    }
    void Fail(const char* why) {
        // The first reason is kept, since later failures merely follow from it.
        if (problem_.empty()) problem_ = why;
    }
    bool AtEnd() const { return at_ == body_.size(); }
    const std::string& Problem() const { return problem_; }

private:
    bool Take(std::size_t size) {
        if (!problem_.empty()) return false;
        // Comparing with what is left, rather than adding `size` to `at_`, cannot overflow; `at_`
        // never passes the end, so the subtraction cannot wrap either.
        if (size > body_.size() - at_) {
            Fail("a field longer than the frame");
            return false;
        }
        at_ += size;
        return true;
    }
    std::string_view body_;
    std::size_t at_ = 0;
    std::string problem_;
};

std::uint32_t Checksum(std::string_view body) { return XXH32(body.data(), body.size(), 0); }

}  // namespace

bool operator==(const WorkerResult& a, const WorkerResult& b) {
    // The pages by what they hold, the rest of the outcome as it compares.
    const auto& pagesA = a.outcome.pages;
    const auto& pagesB = b.outcome.pages;
    // Both must lack pages, or both have pages with equal contents; two separate copies of the
    // same pages are equal.
    if (static_cast<bool>(pagesA) != static_cast<bool>(pagesB) || (pagesA && !(*pagesA == *pagesB)))
        return false;
    // The pages were compared above, so they are cleared from copies to keep them out of the
    // outcome's own comparison.
    platform::ReportOutcome outcomeA = a.outcome, outcomeB = b.outcome;
    outcomeA.pages.reset();
    outcomeB.pages.reset();
    if (a.tenant != b.tenant || !(outcomeA == outcomeB) || a.boxes.size() != b.boxes.size()) return false;
    for (std::size_t i = 0; i < a.boxes.size(); ++i)
        if (a.boxes[i].title != b.boxes[i].title || a.boxes[i].text != b.boxes[i].text) return false;
    return true;
}

std::string EncodeWorkerResult(const WorkerResult& result) {
    const platform::ReportOutcome& outcome = result.outcome;
    Writer body;
    // From here to the end, each write has its matching read in Next, in the same order.
    body.Put(result.tenant);
    body.Put(static_cast<std::uint8_t>(outcome.status));
    body.Put(outcome.outputMode);
    body.Text(outcome.file);
    body.Text(outcome.printerQueue);
    body.Put(outcome.printJob);
    body.Text(outcome.recipient);
    body.Put(static_cast<std::int32_t>(outcome.messages));
    body.Put(static_cast<std::uint8_t>(outcome.failureCause));
    body.Put(outcome.errorNumber);
    body.Text(outcome.errorSource);
    body.Text(outcome.errorDescription);
    body.Put(static_cast<std::uint32_t>(result.boxes.size()));
    for (const ShownBox& box : result.boxes) {
        body.Text(box.title);
        body.Text(box.text);
    }
    // The laid-out pages of a report for the run's one file (a byte: none
    // or some).
    body.Put(static_cast<std::uint8_t>(outcome.pages ? 1 : 0));
    if (outcome.pages) {
        const platform::ReportPages& pages = *outcome.pages;
        body.Text(pages.definitionPath);
        body.Put(static_cast<std::uint32_t>(pages.pages.size()));
        for (const auto& page : pages.pages) {
            body.Put(static_cast<std::uint32_t>(page.size()));
            for (const auto& print : page) {
                // A size_t can differ in width between platforms, so the section is written as 64
                // bits, as Next reads it.
                body.Put(static_cast<std::uint64_t>(print.section));
                body.Put(print.top);
                body.Put(print.height);
                body.Put(static_cast<std::uint32_t>(print.texts.size()));
                for (const std::string& text : print.texts) body.Text(text);
            }
        }
    }
    return WorkerFrame(body.Bytes());
}

// The length and the checksum cover the body alone. A body of 10 bytes makes a frame of 8 + 10 + 4
// = 22 bytes.
std::string WorkerFrame(std::string_view body) {
    Writer frame;
    frame.Bytes().append(kMagic, sizeof kMagic);
    frame.Put(static_cast<std::uint32_t>(body.size()));
    frame.Bytes() += body;
    frame.Put(Checksum(body));
    return std::move(frame.Bytes());
}

void WorkerResultReader::Append(std::string_view bytes) {
    if (Broken()) return;
    // What was taken goes before the buffer grows, so it holds one frame or
    // two at most.
    if (read_ > 0) {
        // Results already given out own their texts, so erasing these bytes does not touch them.
        buffer_.erase(0, read_);
        read_ = 0;
    }
    buffer_.append(bytes);
}

std::optional<WorkerResult> WorkerResultReader::Next() {
    if (Broken()) return std::nullopt;
    const std::string_view rest = std::string_view(buffer_).substr(read_);
    // Even a start too short to hold the length is compared as far as it goes: "TL" waits for
    // more, "TX" breaks the stream at once, and an empty rest simply waits.
    if (rest.size() < kHeader) {
        if (rest.substr(0, std::min(rest.size(), sizeof kMagic)) !=
            std::string_view(kMagic, sizeof kMagic).substr(0, std::min(rest.size(), sizeof kMagic)))
            problem_ = "a frame that does not start as one";
        return std::nullopt;
    }
    if (rest.substr(0, sizeof kMagic) != std::string_view(kMagic, sizeof kMagic)) {
        problem_ = "a frame that does not start as one";
        return std::nullopt;
    }
    std::uint32_t size = 0;
    std::memcpy(&size, rest.data() + sizeof kMagic, sizeof size);
    // This comes before waiting for the body, otherwise a garbled length could keep the buffer
    // growing towards 4 GiB for a frame that never completes.
    if (size > kMaxBody) {
        problem_ = "a frame too large to be a result";
        return std::nullopt;
    }
    // Nothing is consumed yet, so the next call starts again from the same header once more bytes
    // are there.
    if (rest.size() < kHeader + size + kTrailer) return std::nullopt;
    const std::string_view body = rest.substr(kHeader, size);
    std::uint32_t sum = 0;
    std::memcpy(&sum, rest.data() + kHeader + size, sizeof sum);
    // A matching sum shows that the bytes are those the frame was made with, not that they form a
    // result, so the fields are still checked below.
    if (sum != Checksum(body)) {
        problem_ = "a frame whose checksum is wrong";
        return std::nullopt;
    }

    Reader in(body);
    WorkerResult result;
    platform::ReportOutcome& outcome = result.outcome;
    result.tenant = in.Get<std::uint64_t>();
    outcome.status = in.Choice(platform::ReportStatus::Failed);
    outcome.outputMode = in.Get<std::int32_t>();
    outcome.file = in.Text();
    outcome.printerQueue = in.Text();
    outcome.printJob = in.Get<std::int32_t>();
    outcome.recipient = in.Text();
    outcome.messages = in.Get<std::int32_t>();
    outcome.failureCause = in.Choice(platform::FailureCause::Output);
    outcome.errorNumber = in.Get<std::int32_t>();
    outcome.errorSource = in.Text();
    outcome.errorDescription = in.Text();
    const auto boxes = in.Get<std::uint32_t>();
    // Each box takes at least its two lengths.
    if (boxes > size / (2 * sizeof(std::uint32_t))) in.Fail("more boxes than the frame holds");
    for (std::uint32_t i = 0; i < boxes && in.Problem().empty(); ++i) {
        ShownBox box;
        box.title = in.Text();
        box.text = in.Text();
        result.boxes.push_back(std::move(box));
    }
    const auto hasPages = in.Get<std::uint8_t>();
    if (hasPages > 1) in.Fail("a value out of range");
    if (hasPages == 1 && in.Problem().empty()) {
        auto pages = std::make_shared<platform::ReportPages>();
        pages->definitionPath = in.Text();
        // Every count is bounded by what the frame can hold: a page, a
        // print and a text take at least their counts' or lengths' bytes.
        const auto pageCount = in.Get<std::uint32_t>();
        if (pageCount > size / sizeof(std::uint32_t)) in.Fail("more pages than the frame holds");
        for (std::uint32_t p = 0; p < pageCount && in.Problem().empty(); ++p) {
            const auto prints = in.Get<std::uint32_t>();
            // The count of texts is left out of this minimum, so the limit is a little loose: 2400
            // bytes allow 100 prints, though at 28 bytes each only 85 would fit. Take catches the
            // difference.
            if (prints > size / (sizeof(std::uint64_t) + 2 * sizeof(double)))
                in.Fail("more prints than the frame holds");
            // The reference stays valid because no other page is added until this one's prints are
            // read.
            auto& page = pages->pages.emplace_back();
            for (std::uint32_t q = 0; q < prints && in.Problem().empty(); ++q) {
                platform::ReportPages::Print print;
                print.section = static_cast<std::size_t>(in.Get<std::uint64_t>());
                print.top = in.Get<double>();
                print.height = in.Get<double>();
                const auto texts = in.Get<std::uint32_t>();
                if (texts > size / sizeof(std::uint32_t)) in.Fail("more texts than the frame holds");
                for (std::uint32_t t = 0; t < texts && in.Problem().empty(); ++t)
                    print.texts.push_back(in.Text());
                page.push_back(std::move(print));
            }
        }
        outcome.pages = std::move(pages);
    }
    // A body must be used up exactly; leftover bytes mean that the writer and this reader disagree
    // about the fields.
    if (in.Problem().empty() && !in.AtEnd()) in.Fail("bytes after the last field");
    if (!in.Problem().empty()) {
        problem_ = "a frame with " + in.Problem();
        return std::nullopt;
    }
    // The frame counts as taken only once all of it was accepted; a refused one stays in the
    // buffer, so Partial remains true. One Append can complete several frames, so callers repeat
    // Next until it gives nullopt.
    read_ += kHeader + size + kTrailer;
    return result;
}

}  // namespace tallyleaf::host
