// TraceFile: O_APPEND writes of whole lines, one write per event, so lines
// of several writers never interleave and nothing waits in a buffer.
#include "printwell/trace.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/write_all.h"
#include "printwell/errors.h"

namespace printwell {

TraceFile::~TraceFile() {
    if (fd_ >= 0) ::close(fd_);
}

void TraceFile::Write(const nlohmann::ordered_json& event) {
    auto fail = [&](int error) {
        Raise(
            errors::kOutputFailed,
            fmt::format("Cannot write the trace file {}: {}. Check {}, and that the folder exists and can be "
                        "written.",
                        path_, std::strerror(error), givenAs_));
    };
    if (fd_ < 0) {
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd_ < 0) fail(errno);
    }
    // Texts that are not valid UTF-8 are written with U+FFFD rather than
    // failing the report.
    std::string line = event.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    if (const std::error_code error = tallyleaf::platform::WriteAll(fd_, line)) fail(error.value());
}

nlohmann::ordered_json LoadEvent(const std::string& path) { return {{"event", "load"}, {"path", path}}; }

nlohmann::ordered_json PrintEvent(const std::string& section,
                                  const std::vector<std::pair<std::string, std::string>>& fields) {
    nlohmann::ordered_json texts = nlohmann::ordered_json::object();
    // A section's field names differ, so each is appended as it is: the
    // ordered map's own insert looks through every key before it, which
    // grows with the square of the field count.
    auto& members = texts.get_ref<nlohmann::ordered_json::object_t&>();
    members.reserve(fields.size());
    for (const auto& [name, text] : fields) members.emplace_back(name, text);
    return {{"event", "print"}, {"section", section}, {"fields", std::move(texts)}};
}

nlohmann::ordered_json EndEvent(bool cancelled, std::int32_t outputMode,
                                const std::optional<std::string>& emailAddress,
                                const std::optional<std::string>& emailSubject) {
    nlohmann::ordered_json event = {{"event", "end"}, {"cancelled", cancelled}, {"outputMode", outputMode}};
    if (emailAddress) event["emailAddress"] = *emailAddress;
    if (emailSubject) event["emailSubject"] = *emailSubject;
    return event;
}

}  // namespace printwell
