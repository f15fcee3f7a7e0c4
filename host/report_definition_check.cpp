// MissingDefinition over the registered component's folder.
#include "host/report_definition_check.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

#include "component/cls_report_interface.h"
#include "component/report_definition.h"
#include "platform/activation.h"
#include "platform/file_search.h"

namespace tallyleaf::host {

// Checks that a named report has a definition file in the folder of the registered component, and
// words the complaint when it has not. MissingDefinition derives the folder from the class's
// library path, tests the name and the file, and on a miss has ReportsIn list what the searched
// folder offers. No value means there is nothing to complain of.
std::vector<std::string> ReportsIn(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> names;
    std::error_code error;
    // With the error code, a folder that cannot be opened gives an empty list instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::filesystem::path& path = entry.path();
        if (path.extension() == ".rdn" && platform::FileExists(path.string()))
            names.push_back(prefix + path.stem().string());
    }
    // Directory order is unspecified.
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::string> MissingDefinition(const std::string& report) {
    auto registered = platform::FindClass(component::kClsReportProgId);
    // Without a registration there is no folder to search, so this check stays silent.
    if (!registered) return std::nullopt;
    std::error_code error;
    const std::string folder =
        std::filesystem::absolute(registered->libraryPath, error).parent_path().string();
    const std::string path = component::DefinitionPath(folder, report);
    if (component::IsUsableReportName(report) && platform::FileExists(path)) return std::nullopt;

    const auto slash = report.find_last_of('/');
    // For "Reports/Rent" this is "Reports/", put before each name offered so it can be typed as
    // shown.
    const std::string prefix = slash == std::string::npos ? std::string() : report.substr(0, slash + 1);
    const std::string searched = std::filesystem::path(path).parent_path().string();
    const std::vector<std::string> reports = ReportsIn(searched, prefix);
    std::string offered;
    for (const auto& name : reports) offered += (offered.empty() ? "" : ", ") + name;
    return fmt::format(
        "there is no report definition \"{}\": {} is not a file (or is hidden). {}Give the name of a .rdn "
        "file of the component folder {}, such as RentSummary, or its path from there, such as "
        "Reports/RentSummary.",
        report, path,
        reports.empty() ? fmt::format("{} holds no report definition. ", searched)
                        : fmt::format("{} holds: {}. ", searched, offered),
        folder);
}

}  // namespace tallyleaf::host
