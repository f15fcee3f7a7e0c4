// Batch outputs: parsing --output, the engine's destination per report, and safe,
// unique file names from tenant codes.
#include "host/batch_output.h"

#include <filesystem>
#include <string_view>
#include <unordered_set>

#include "platform/ascii_case.h"
#include "platform/safe_file_name.h"

namespace tallyleaf::host {

// Turns the text of --output into a BatchOutput and derives from it what each report needs: the
// engine's destination, its staging and final paths, and the stems they are built from.
// ParseBatchOutput fills the kind and whichever field that kind uses, and Destination later
// switches on the same kind. For the folder kinds, StagingPath and FinalPath share stem and
// extension, so a finished file changes only its folder. StagingFolder and StagingFolderOwner are
// a pair, one composing the name and the other taking it apart: change both together.
platform::ReportDestination BatchOutput::Destination(const std::string& path,
                                                     const platform::ReportRecipient& recipient) const {
    using platform::ReportOutput;
    platform::ReportDestination destination;
    destination.recipient = recipient;
    if (SendsEmail()) destination.trialEmailAddress = trialEmailAddress;
    switch (kind) {
        case Kind::PdfFolder:
            destination.output = ReportOutput::PdfFile;
            destination.path = path;
            destination.syncFiles = false;
            break;
        case Kind::TraceFolder:
            destination.output = ReportOutput::TraceFile;
            destination.path = path;
            destination.syncFiles = false;
            break;
        case Kind::EmailOutbox:
            destination.output = ReportOutput::EmailOutbox;
            // The caller's `path` plays no part here; the outbox is the folder itself.
            destination.path = folder;
            break;
        case Kind::EmailSmtp:
            destination.output = ReportOutput::EmailSmtp;
            break;
        case Kind::Printer:
            destination.output = ReportOutput::Printer;
            destination.printerQueue = queue;
            break;
        case Kind::PdfFile:
            // The pages come back, to be drawn into the one file.
            destination.output = ReportOutput::DocumentPages;
            // The file's path is not passed as destination.path, since BatchDocument opens the
            // file itself and each report only returns its pages.
            destination.givenAs = "--output pdf:" + file;
            break;
    }
    return destination;
}

std::string BatchOutput::FinalPath(const std::string& stem) const {
    // The extension is appended, not replaced, so a stem "A.1" gives "A.1.pdf". The stem must be a
    // bare name: an absolute one would make the path operator drop the folder.
    return (std::filesystem::path(folder) / (stem + Extension())).string();
}

namespace {
constexpr std::string_view kStagingPrefix = ".tallyleaf-staging-";
}  // namespace

std::string BatchOutput::StagingFolder(const std::string& host, long pid, unsigned worker) const {
    return (std::filesystem::path(folder) /
            (std::string(kStagingPrefix) + host + "-" + std::to_string(pid) + "-" + std::to_string(worker)))
        .string();
}

std::string BatchOutput::StagingPath(const std::string& stagingFolder, const std::string& stem) const {
    return (std::filesystem::path(stagingFolder) / (stem + Extension())).string();
}

// Strict on purpose: the batch deletes a folder whose owner this names when the host is its own
// and the process is gone.
std::optional<BatchOutput::StagingOwner> BatchOutput::StagingFolderOwner(const std::string& name) {
    if (!name.starts_with(kStagingPrefix)) return std::nullopt;
    // HOST-PID-WORKER; a host name may hold dashes itself, so the numbers
    // are taken from the end.
    const std::string rest = name.substr(kStagingPrefix.size());
    // Nine digits at most keep std::stol below within even a 32-bit long; signs and empty text are
    // refused.
    const auto digits = [](std::string_view text) {
        return !text.empty() && text.size() <= 9 &&
               text.find_first_not_of("0123456789") == std::string_view::npos;
    };
    const auto workerDash = rest.rfind('-');
    if (workerDash == std::string::npos || !digits(std::string_view(rest).substr(workerDash + 1)))
        return std::nullopt;
    // With the dash at 0, workerDash - 1 would wrap round and search the whole text again.
    const auto pidDash = workerDash == 0 ? std::string::npos : rest.rfind('-', workerDash - 1);
    if (pidDash == std::string::npos || pidDash == 0) return std::nullopt;
    const std::string_view pid = std::string_view(rest).substr(pidDash + 1, workerDash - pidDash - 1);
    if (!digits(pid)) return std::nullopt;
    // For "db-1-4211-0" the dashes found are at 9 and 4, which gives host "db-1" and pid 4211. The
    // worker number is checked but not returned.
    return StagingOwner{rest.substr(0, pidDash), std::stol(std::string(pid))};
}

std::optional<BatchOutput> ParseBatchOutput(const std::string& text, std::string& problem) {
    const auto colon = text.find(':');
    // Only the first colon splits, so a folder may contain colons. Without one, substr takes the
    // whole text as the kind.
    const std::string kind = text.substr(0, colon);
    const bool hasArgument = colon != std::string::npos;
    const std::string argument = hasArgument ? text.substr(colon + 1) : std::string();
    BatchOutput output;
    auto needsFolder = [&](BatchOutput::Kind k) -> std::optional<BatchOutput> {
        if (argument.empty()) {
            problem = "--output " + kind + " needs a folder: " + kind + ":DIR";
            return std::nullopt;
        }
        output.kind = k;
        output.folder = argument;
        return output;
    };
    if (kind == "pdf-dir") return needsFolder(BatchOutput::Kind::PdfFolder);
    if (kind == "pdf") {
        if (argument.empty()) {
            problem = "--output pdf needs a file: pdf:FILE";
            return std::nullopt;
        }
        output.kind = BatchOutput::Kind::PdfFile;
        output.file = argument;
        return output;
    }
    if (kind == "trace-dir") return needsFolder(BatchOutput::Kind::TraceFolder);
    if (kind == "email-outbox") return needsFolder(BatchOutput::Kind::EmailOutbox);
    // "email-smtp:" with nothing after the colon is refused too, and ends at the last message.
    if (kind == "email-smtp" && !hasArgument) {
        output.kind = BatchOutput::Kind::EmailSmtp;
        return output;
    }
    if (kind == "printer") {
        output.kind = BatchOutput::Kind::Printer;
        output.queue = argument;
        return output;
    }
    if (text.empty()) {
        problem =
            "--all-tenants needs --output: pdf-dir:DIR, pdf:FILE, trace-dir:DIR, email-outbox:DIR, "
            "email-smtp, printer or printer:QUEUE";
        return std::nullopt;
    }
    problem = "--output \"" + text +
              "\" is not a batch output. With --all-tenants use pdf-dir:DIR, pdf:FILE, trace-dir:DIR, "
              "email-outbox:DIR, email-smtp, printer or printer:QUEUE";
    return std::nullopt;
}

// The result is parallel to `codes`: KeepShard and the batch pair the two by index.
std::vector<std::string> SafeFileStems(const std::vector<std::string>& codes) {
    std::vector<std::string> stems(codes.size());
    std::unordered_set<std::string> taken;
    // Codes that are safe names as they are keep them, whatever their order.
    for (std::size_t i = 0; i < codes.size(); ++i) {
        std::string stem = platform::SafeFileName(codes[i]);
        // The comparison comes first so that a changed code reserves nothing in this pass. `taken`
        // holds lowered names: of "smith" and "SMITH", the later one is left for the second pass.
        if (stem == codes[i] && taken.insert(platform::AsciiLowered(stem)).second) stems[i] = stem;
    }
    for (std::size_t i = 0; i < codes.size(); ++i) {
        if (!stems[i].empty()) continue;
        const std::string base = platform::SafeFileName(codes[i]);
        std::string stem = base;
        // The insert both tests and reserves the name. Counting restarts from `base`, so "SMITH"
        // after "smith" becomes "SMITH-2", or "SMITH-3" if a code already holds "smith-2".
        for (int n = 2; !taken.insert(platform::AsciiLowered(stem)).second; ++n)
            stem = base + "-" + std::to_string(n);
        stems[i] = stem;
    }
    return stems;
}

}  // namespace tallyleaf::host
