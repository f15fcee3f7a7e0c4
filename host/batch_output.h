// Where a batch run sends its reports (--output of tallyleaf print
// --all-tenants), and the file names it gives them. A report meant for a
// folder is first written in a hidden staging folder of its worker inside
// that folder and moved into place only when it is complete, so the folder
// never holds a half-written statement. Each worker creating and renaming
// files in a folder of its own keeps the workers from queueing for the one
// lock of the output folder.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/report_destination.h"

namespace tallyleaf::host {

struct BatchOutput {
    // PdfFile: one PDF holding every statement of the run (host/batch_document.h).
    enum class Kind { PdfFolder, TraceFolder, EmailOutbox, EmailSmtp, Printer, PdfFile };
    Kind kind = Kind::PdfFolder;
    std::string folder;  // pdf-dir, trace-dir, email-outbox
    std::string file;    // pdf:FILE
    std::string queue;   // printer:QUEUE ("" = the default printer)
    // --email-to: a trial run's address for every e-mail ("" = the tenants' own).
    std::string trialEmailAddress;

    // A report of its own in `folder`, named after the tenant.
    bool WritesFiles() const { return kind == Kind::PdfFolder || kind == Kind::TraceFolder; }
    // Whether the reports go out as e-mail.
    bool SendsEmail() const { return kind == Kind::EmailOutbox || kind == Kind::EmailSmtp; }
    // ".pdf" or ".jsonl" for the kinds that write files.
    const char* Extension() const { return kind == Kind::PdfFolder ? ".pdf" : ".jsonl"; }
    // The engine's destination for one report, for `recipient` (the
    // tenant); `path` is where a file-writing kind puts it. Those files
    // take their names without waiting for the disk: the batch flushes them
    // in groups.
    platform::ReportDestination Destination(const std::string& path,
                                            const platform::ReportRecipient& recipient = {}) const;
    // The final file of a tenant whose safe name is `stem`.
    std::string FinalPath(const std::string& stem) const;
    // The hidden staging folder of worker `worker` of the batch that
    // process `pid` runs on the machine `host`, and the file `stem` is
    // written under first. The machine is part of the name because batches
    // on several machines (the parts of a sharded run) may write into one
    // shared folder, each with process numbers of its own.
    std::string StagingFolder(const std::string& host, long pid, unsigned worker) const;
    std::string StagingPath(const std::string& stagingFolder, const std::string& stem) const;
    // Whether `name` (a name in `folder`) is a staging folder, and of which
    // batch.
    struct StagingOwner {
        std::string host;
        long pid = 0;
        friend bool operator==(const StagingOwner&, const StagingOwner&) = default;
    };
    static std::optional<StagingOwner> StagingFolderOwner(const std::string& name);
};

// Parses pdf-dir:DIR, pdf:FILE, trace-dir:DIR, email-outbox:DIR,
// email-smtp, printer or printer:QUEUE. nullopt with `problem` set otherwise.
std::optional<BatchOutput> ParseBatchOutput(const std::string& text, std::string& problem);

// A file name (without extension) for every tenant code, in order: the
// code made safe for a file name (platform/safe_file_name.h), and unique
// without regard to letter case: a code that is already a safe name keeps
// it, a changed one that would collide gets "-2", "-3", ...
std::vector<std::string> SafeFileStems(const std::vector<std::string>& codes);

}  // namespace tallyleaf::host
