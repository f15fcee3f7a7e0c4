// The trace: one JSON object per line for every definition load, section
// print and report end, appended to a file and written through at once, so
// a run that fails half-way still shows what it printed. Other tools read
// this format; docs/report-definitions.md describes it.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace printwell {

class TraceFile {
public:
    // `givenAs` is how the user named the file, for the message when it
    // cannot be written ("--output trace:run.jsonl", "PRINTWELL_TRACE").
    TraceFile(std::string path, std::string givenAs) : path_(std::move(path)), givenAs_(std::move(givenAs)) {}
    ~TraceFile();
    TraceFile(const TraceFile&) = delete;
    TraceFile& operator=(const TraceFile&) = delete;

    const std::string& Path() const { return path_; }

    // Appends one line (opening the file on first use). Throws
    // platform::Error kOutputFailed naming the file when it cannot.
    void Write(const nlohmann::ordered_json& event);

private:
    std::string path_;
    std::string givenAs_;
    int fd_ = -1;
};

nlohmann::ordered_json LoadEvent(const std::string& path);
nlohmann::ordered_json PrintEvent(const std::string& section,
                                  const std::vector<std::pair<std::string, std::string>>& fields);
nlohmann::ordered_json EndEvent(bool cancelled, std::int32_t outputMode,
                                const std::optional<std::string>& emailAddress,
                                const std::optional<std::string>& emailSubject);

}  // namespace printwell
