// The batch: list the tenancies through the component, hand them to the
// workers, each report's request with the destination of its tenant, show
// progress, and sum up from the outcomes the reports return. One job works
// on a thread of the batch's process; several work as processes forked from
// it (host/worker_processes.h), whose outcomes come back to it, so that the
// summary, the naming of the files and the stop are the batch's alone. To
// the printer, the workers are threads, whose jobs go out in the order
// listed (host/ordered_submission.h).
// SIGINT and SIGTERM are blocked in every thread and taken by the main
// thread with sigtimedwait between two progress updates, so no handler runs
// in a worker's midst: a stop only keeps workers from taking another tenant.
#include "host/batch_print.h"

#include <fmt/format.h>
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <iostream>
#include <memory>
#include <thread>

#include "component/host_tools_interface.h"
#include "host/batch_document.h"
#include "host/batch_output.h"
#include "host/batch_summary.h"
#include "host/error_text.h"
#include "host/exit_status.h"
#include "host/group_commit.h"
#include "host/ordered_submission.h"
#include "host/output_failure_stop.h"
#include "host/progress.h"
#include "host/report_definition_check.h"
#include "host/self_registration.h"
#include "host/single_thread.h"
#include "host/worker_processes.h"
#include "platform/activation.h"
#include "platform/error.h"
#include "platform/host_name.h"
#include "platform/message_box.h"

namespace tallyleaf::host {
namespace {

class BatchFailure : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The tenancies to print, listed by the component (its HostTools class,
// created by ProgID as the reports' class is) on this thread, so from the
// very database the reports read: each tenant's code and name. The message
// boxes of the listing go to standard error before the run.
std::vector<platform::ReportRecipient> ListTenants(const BatchPrintOptions& options) {
    std::vector<ShownBox> boxes;
    platform::ScopedThreadMessageBoxHandler collect([&](const std::string& title, const std::string& text) {
        boxes.push_back({title, text});
    });
    auto showBoxes = [&] {
        for (const auto& box : boxes) std::cerr << BoxText(box) << "\n";
    };
    component::TenancyFilter filter;
    filter.activeOn = options.activeOn;
    std::vector<component::TenancyRow> rows;
    try {
        rows = platform::CreateObjectAs<component::HostTools>(component::kHostToolsProgId)
                   ->ListTenancies(filter);
    } catch (...) {
        showBoxes();
        throw;
    }
    showBoxes();
    std::vector<platform::ReportRecipient> tenants;
    tenants.reserve(rows.size());
    for (auto& row : rows) tenants.push_back({std::move(row.code), std::move(row.name)});
    return tenants;
}

std::vector<std::string> CodesOf(const std::vector<platform::ReportRecipient>& tenants) {
    std::vector<std::string> codes;
    codes.reserve(tenants.size());
    for (const auto& tenant : tenants) codes.push_back(tenant.code);
    return codes;
}

// Keeps the tenancies of one part, and tells on standard error which part
// this is, for the logs of a run spread over a scheduler.
void KeepShard(const TenantShard& shard, std::vector<platform::ReportRecipient>& tenants,
               std::vector<std::string>& stems) {
    const std::size_t all = tenants.size();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < all; ++i) {
        if (TenantShardPart(tenants[i].code, shard.parts) != shard.part) continue;
        if (kept != i) {
            tenants[kept] = std::move(tenants[i]);
            stems[kept] = std::move(stems[i]);
        }
        ++kept;
    }
    tenants.resize(kept);
    stems.resize(kept);
    std::cerr << fmt::format("tallyleaf: part {} of {}{}: {} of the {} tenancies\n", shard.part, shard.parts,
                             shard.source.empty() ? "" : " (" + shard.source + ")", kept, all);
}

class Batch {
public:
    // `stems` are the file names of the tenants, in the same order.
    Batch(const BatchPrintOptions& options, BatchOutput output,
          std::vector<platform::ReportRecipient> tenants, std::vector<std::string> stems)
        : options_(options),
          output_(std::move(output)),
          tenants_(std::move(tenants)),
          codes_(CodesOf(tenants_)),
          stems_(std::move(stems)),
          results_(codes_.size()) {}

    void Run(unsigned jobs) {
        if (output_.WritesFiles()) PrepareStagingFolders(jobs);
        started_ = std::chrono::steady_clock::now();
        // Blocked here, before the workers start, so they inherit the mask.
        // A stop signal the batch was started with ignored (a background
        // job of a shell script, nohup) stays ignored.
        sigset_t stopSignals, previous;
        sigemptyset(&stopSignals);
        for (const int signal : {SIGINT, SIGTERM}) {
            struct sigaction disposition {};
            if (::sigaction(signal, nullptr, &disposition) == 0 && disposition.sa_handler == SIG_IGN)
                continue;
            sigaddset(&stopSignals, signal);
        }
        pthread_sigmask(SIG_BLOCK, &stopSignals, &previous);
        // Forked before the group commit's thread starts, while the batch
        // is one thread. The printer's jobs go to CUPS one at a time and in
        // order, about as fast as one worker makes them, so processes would
        // gain nothing there: its workers are threads, whose jobs wait for
        // their turn in this process.
        std::unique_ptr<WorkerProcesses> processes;
        const bool printer = output_.kind == BatchOutput::Kind::Printer;
        if (jobs > 1 && !printer && SingleThreaded()) {
            try {
                // A worker writing files holds the tenant after the one it
                // prints, so it never waits for the batch between two. Not
                // for the one file, whose window counts what was handed, nor
                // for e-mail, whose stop after failures of the output leaves
                // the rest untried in the order listed.
                processes = std::make_unique<WorkerProcesses>(
                    jobs, [this](unsigned slot, std::size_t i) { return PrintTenant(slot, i); },
                    output_.WritesFiles() ? 2 : 1);
            } catch (const std::system_error& e) {
                // Threads do the work then.
                std::cerr << "tallyleaf: " << e.what() << "; the reports are printed on threads\n";
            }
        }
        // The group commit's thread inherits the mask as well: a stop
        // signal that reached a thread not blocking it would end the
        // process, without the summary.
        if (output_.WritesFiles()) commit_ = std::make_unique<GroupCommit>(output_.folder);
        if (printer && !processes)
            ordered_ = std::make_unique<OrderedSubmission>(
                codes_.size(), OrderedSubmission::WindowFor(jobs),
                [this](std::size_t i, std::vector<platform::HeldPrintJob>& held) { SendJobs(i, held); });
        // Its thread, too, starts after the fork.
        if (output_.kind == BatchOutput::Kind::PdfFile)
            document_ = std::make_unique<BatchDocument>(output_.file, ReportTitle(options_.request.report),
                                                        codes_.size(), kDocumentWindowPerJob * jobs);

        Progress progress(stderr, ::isatty(STDERR_FILENO) != 0, codes_.size());
        if (processes) {
            RunProcesses(*processes, stopSignals, progress);
        } else {
            std::vector<std::thread> workers;
            for (unsigned i = 0; i < jobs; ++i) workers.emplace_back([this, i] { Work(i); });
            const timespec tick{0, 100'000'000};
            while (finishedWorkers_.load() < jobs) {
                TakeStopSignal(stopSignals, tick, progress);
                progress.Update(done_.load(), Elapsed());
            }
            for (auto& worker : workers) worker.join();
        }
        processes.reset();
        // The jobs of the reports finished go out (after a stop as well).
        if (ordered_) ordered_->Close();
        // The last files finished get their names (after a stop as well).
        if (commit_) commit_->Drain();
        if (document_) documentResult_ = document_->Finish();
        std::error_code ignored;
        for (const auto& staging : stagingFolders_) std::filesystem::remove_all(staging, ignored);
        runSeconds_ = Elapsed();
        progress.Finish(done_.load(), runSeconds_);

        // A signal that came after the last tick would end the process
        // once unblocked; it is taken here as a stop that came too late.
        const timespec none{0, 0};
        while (sigtimedwait(&stopSignals, nullptr, &none) > 0) {
        }
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }

    int Summarise(unsigned jobs) const {
        const std::string where = !output_.file.empty() ? output_.file
                                  : output_.folder.empty()
                                      ? platform::ReportDestinationText(output_.Destination(""))
                                      : output_.folder;
        BatchRun run{codes_,
                     results_,
                     where,
                     runSeconds_,
                     jobs,
                     output_.SendsEmail(),
                     stopSignal_,
                     outputStop_.Stopped(),
                     output_.trialEmailAddress};
        if (document_ && !documentResult_.written) {
            run.notWritten = documentResult_.why;
            run.notWrittenFailed = documentResult_.failed;
        }
        return WriteBatchSummary(std::cout, run);
    }

private:
    // Waits up to `wait` for SIGINT or SIGTERM and takes the first as the
    // stop; tells when the output has stopped the run.
    void TakeStopSignal(const sigset_t& stopSignals, const timespec& wait, Progress& progress) {
        const int signal = sigtimedwait(&stopSignals, nullptr, &wait);
        if ((signal == SIGINT || signal == SIGTERM) && !stop_.exchange(true)) {
            stopSignal_ = signal;
            progress.Note("tallyleaf: stopping; the running reports finish first");
        }
        if (outputStop_.Stopped() && !toldOutputStop_) {
            toldOutputStop_ = true;
            progress.Note(
                fmt::format("tallyleaf: the output failed {} times in a row; starting no more "
                            "reports",
                            OutputFailureStop::kFailuresInARow));
        }
    }

    // The tenants handed one at a time to the worker processes, in the
    // order listed, until all are done or the run stops; a worker that is
    // lost gives way to a new one while tenants remain.
    void RunProcesses(WorkerProcesses& workers, const sigset_t& stopSignals, Progress& progress) {
        std::size_t next = 0;
        std::deque<std::size_t> returned;  // handed to a worker that is gone, never started
        auto handOut = [&](unsigned slot) {
            while (workers.CanTake(slot)) {
                if (Stopping() || (returned.empty() && next >= codes_.size())) {
                    workers.End(slot);
                    return;
                }
                const std::size_t i = returned.empty() ? next : returned.front();
                // The one file takes the statements in order: the slot waits
                // while the tenants handed out run too far ahead of those
                // drawn.
                if (document_ && !document_->HasRoom(i)) return;
                if (!workers.Hand(slot, i)) return;
                if (returned.empty())
                    ++next;
                else
                    returned.pop_front();
                results_[i].started = true;
            }
        };
        for (unsigned slot = 0; slot < workers.Slots(); ++slot)
            if (workers.Running(slot)) handOut(slot);
        const timespec now{0, 0};
        // Slots waiting for room in the one file look again soon.
        const std::chrono::milliseconds wait(document_ ? 10 : 100);
        while (workers.AnyRunning()) {
            for (auto& event : workers.Wait(wait)) {
                if (event.result) {
                    TenantResult& result = results_[event.result->tenant];
                    result.outcome = std::move(event.result->outcome);
                    result.boxes = std::move(event.result->boxes);
                    if (Finished(event.slot, event.result->tenant, result)) done_.fetch_add(1);
                    handOut(event.slot);
                    continue;
                }
                if (event.lostTenant) Lost(event.slot, *event.lostTenant, event.lostWhy);
                for (const std::size_t i : event.unstarted) {
                    results_[i].started = false;
                    if (!Stopping()) returned.push_back(i);
                }
                if (Stopping() || (returned.empty() && next >= codes_.size())) continue;
                // The group commit's thread holds no lock once it has
                // nothing to do, so the fork leaves nothing half-done.
                if (commit_) commit_->Drain();
                auto quiet = document_ ? document_->Quiet() : std::unique_lock<std::mutex>();
                if (workers.Restart(event.slot)) handOut(event.slot);
            }
            if (document_)
                for (unsigned slot = 0; slot < workers.Slots(); ++slot)
                    if (workers.CanTake(slot)) handOut(slot);
            TakeStopSignal(stopSignals, now, progress);
            if (Stopping()) workers.StopAll();
            progress.Update(done_.load(), Elapsed());
        }
    }

    // Whether the run starts no more reports: a stop signal, an output that
    // keeps failing, or a one file that failed.
    bool Stopping() const {
        return stop_.load() || outputStop_.Stopped() || (document_ && document_->Failed());
    }

    // Tenant `i`, whose worker process was lost before it told what became
    // of the report: a failure of its own, and no file.
    void Lost(unsigned slot, std::size_t i, const std::string& why) {
        if (output_.WritesFiles()) {
            std::error_code ignored;
            std::filesystem::remove(output_.StagingPath(stagingFolders_[slot], stems_[i]), ignored);
        }
        TenantResult& result = results_[i];
        result.started = true;
        result.outcome = {};
        result.outcome.status = platform::ReportStatus::Failed;
        result.outcome.errorNumber = platform::errors::kInternalError;
        result.outcome.errorSource = platform::kRuntimeSource;
        result.outcome.errorDescription = fmt::format(
            "The worker process printing this report {} before the report was finished, so nothing was "
            "made for this tenant; the other reports are not affected. Print this tenant alone "
            "(tallyleaf print --tenant) to see what goes wrong.",
            why);
        outputStop_.Record(result.outcome);
        if (document_) document_->Hand(i, nullptr, tenants_[i]);
        done_.fetch_add(1);
    }

    double Elapsed() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    }

    // A staging folder for each worker; those left by batches that were
    // killed (their process is gone) are removed.
    void PrepareStagingFolders(unsigned jobs) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(output_.folder, error)) {
            // Only this machine can tell whether a process of its own is gone.
            const auto owner = BatchOutput::StagingFolderOwner(entry.path().filename().string());
            if (owner && owner->host == host_ && owner->pid != ::getpid() &&
                ::kill(static_cast<pid_t>(owner->pid), 0) != 0 && errno == ESRCH) {
                std::error_code ignored;
                std::filesystem::remove_all(entry.path(), ignored);
            }
        }
        for (unsigned worker = 0; worker < jobs; ++worker) {
            const std::string staging = output_.StagingFolder(host_, ::getpid(), worker);
            std::filesystem::remove_all(staging, error);
            if (!error) std::filesystem::create_directory(staging, error);
            if (error) {
                std::error_code ignored;
                for (const auto& made : stagingFolders_) std::filesystem::remove_all(made, ignored);
                throw BatchFailure(
                    fmt::format("cannot make the staging folder {}: {}. Give a folder that can be "
                                "written.",
                                staging, error.message()));
            }
            stagingFolders_.push_back(staging);
        }
    }

    // Statements that may wait to be drawn into the one file, per worker.
    static constexpr std::size_t kDocumentWindowPerJob = 4;

    // The report's name as its file names it (Reports/RentSummary: RentSummary).
    static std::string ReportTitle(const std::string& report) {
        return std::filesystem::path(report).filename().string();
    }

    void Work(unsigned worker) {
        while (!stop_.load() && !outputStop_.Stopped()) {
            const std::size_t i = next_.fetch_add(1);
            if (i >= codes_.size()) break;
            if (ordered_ &&
                !ordered_->WaitForRoom(i, [this] { return stop_.load() || outputStop_.Stopped(); }))
                break;
            // The one file takes the statements in order: none is started
            // too far ahead of those still to be drawn.
            if (document_ && !document_->WaitForRoom(i)) break;
            TenantResult& result = results_[i];  // this worker's alone
            result.started = true;
            std::vector<platform::HeldPrintJob> held;
            platform::PrintJobHolder holder;
            if (ordered_) holder = [&held](platform::HeldPrintJob job) { held.push_back(std::move(job)); };
            WorkerResult printed = PrintTenant(worker, i, std::move(holder));
            result.outcome = std::move(printed.outcome);
            result.boxes = std::move(printed.boxes);
            const bool complete =
                ordered_ ? FinishedInTurn(i, result, std::move(held)) : Finished(worker, i, result);
            if (complete) done_.fetch_add(1);
        }
        // The module state of this thread (database, settings test) goes
        // with the thread.
        finishedWorkers_.fetch_add(1);
    }

    // Prints tenant `i` on the calling thread, into the staging folder of
    // `worker` for an output of files; a staged file that is no report is
    // removed. Every box the report shows is kept with it for the summary.
    // In a worker process, this is all the worker does. With `holder`, a
    // printer job is handed to it instead of being sent.
    WorkerResult PrintTenant(unsigned worker, std::size_t i, platform::PrintJobHolder holder = {}) const {
        WorkerResult result;
        result.tenant = i;
        platform::ScopedThreadMessageBoxHandler collect(
            [&](const std::string& title, const std::string& text) {
                result.boxes.push_back({title, text});
            });
        const bool staged = output_.WritesFiles();
        const std::string staging =
            staged ? output_.StagingPath(stagingFolders_[worker], stems_[i]) : std::string();
        ReportRequest request = options_.request;
        request.tenant = platform::Variant(codes_[i]);
        try {
            result.outcome =
                PrintReportRequest(request, output_.Destination(staging, tenants_[i]), std::move(holder));
        } catch (...) {
            // The parameters were checked before the run; nothing else
            // leaves the request.
            const platform::Error error = platform::NumberedError(std::current_exception());
            result.outcome.status = platform::ReportStatus::Failed;
            result.outcome.errorNumber = error.number();
            result.outcome.errorDescription = error.description();
        }
        if (staged && !result.outcome.Produced()) {
            std::error_code ignored;
            std::filesystem::remove(staging, ignored);
        }
        return result;
    }

    // Tenant `i`, printed by `worker`, has its outcome in `result`: false
    // when its file was handed over to get its name, and the group commit
    // completes `result` (nothing else may touch it any more).
    bool Finished(unsigned worker, std::size_t i, TenantResult& result) {
        outputStop_.Record(result.outcome);
        if (document_) {
            // The pages go to the one file; the result keeps what the summary needs.
            std::shared_ptr<platform::ReportPages> pages = std::move(result.outcome.pages);
            document_->Hand(i, result.outcome.Produced() ? std::move(pages) : nullptr, tenants_[i]);
            return true;
        }
        if (!output_.WritesFiles() || !result.outcome.Produced()) return true;
        commit_->Submit(output_.StagingPath(stagingFolders_[worker], stems_[i]), output_.FinalPath(stems_[i]),
                        [this, i](std::error_code error) {
                            Committed(results_[i], output_.FinalPath(stems_[i]), error);
                        });
        return false;
    }

    // Tenant `i` has its outcome in `result`, and `held` its printer job:
    // false when the job waits for its turn, and the printer's turns
    // complete `result` (nothing else may touch it any more).
    bool FinishedInTurn(std::size_t i, TenantResult& result, std::vector<platform::HeldPrintJob> held) {
        // A report that failed after it made its job is not printed.
        if (!result.outcome.Produced()) held.clear();
        const bool waits = !held.empty();
        if (!waits) outputStop_.Record(result.outcome);
        ordered_->Finish(i, std::move(held));
        return !waits;
    }

    // On the printer's turns' thread, in the order listed: tenant `i`'s
    // jobs go to CUPS, and its result gets the job's number or the failure.
    void SendJobs(std::size_t i, std::vector<platform::HeldPrintJob>& held) {
        TenantResult& result = results_[i];
        try {
            for (auto& job : held) job(result.outcome);
        } catch (...) {
            const platform::Error error = platform::NumberedError(std::current_exception());
            result.outcome.status = platform::ReportStatus::Failed;
            result.outcome.errorNumber = error.number();
            result.outcome.errorSource = error.source();
            result.outcome.errorDescription = error.description();
        }
        outputStop_.Record(result.outcome);
        done_.fetch_add(1);
    }

    // On the group commit's thread: the file of `result` has its name, or not.
    void Committed(TenantResult& result, const std::string& final, std::error_code error) {
        if (error) {
            result.outcome.status = platform::ReportStatus::Failed;
            result.outcome.errorNumber = platform::errors::kPathFileAccess;
            result.outcome.errorSource = platform::kRuntimeSource;
            result.outcome.errorDescription = fmt::format(
                "Cannot move the finished report to {}: {}. Check that the folder can be written and that "
                "the disk is not full.",
                final, error.message());
        } else {
            result.outcome.file = final;
        }
        done_.fetch_add(1);
    }

    const BatchPrintOptions& options_;
    const BatchOutput output_;
    const std::vector<platform::ReportRecipient> tenants_;  // code and name, in the order listed
    const std::vector<std::string> codes_;
    const std::vector<std::string> stems_;
    const std::string host_ = platform::HostName();
    std::vector<TenantResult> results_;
    std::atomic<std::size_t> next_{0};
    std::atomic<std::size_t> done_{0};
    std::atomic<unsigned> finishedWorkers_{0};
    std::atomic<bool> stop_{false};
    OutputFailureStop outputStop_;                // starts no more reports once the output keeps failing
    bool toldOutputStop_ = false;                 // (main thread only)
    int stopSignal_ = 0;                          // the signal that stopped the run (main thread only)
    std::vector<std::string> stagingFolders_;     // one for each worker
    std::unique_ptr<GroupCommit> commit_;         // for the staged outputs
    std::unique_ptr<OrderedSubmission> ordered_;  // the printer's jobs, in the order listed
    std::unique_ptr<BatchDocument> document_;     // pdf:FILE, the one file of the run
    BatchDocument::Result documentResult_;        // what became of it (main thread only)
    std::chrono::steady_clock::time_point started_;
    double runSeconds_ = 0;
};

}  // namespace

int RunBatchPrint(const BatchPrintOptions& options) {
    // Each worker's malloc arena would otherwise give memory back to the
    // system after every report and take it again for the next, and every
    // such change of a heap's size takes the process's memory-map lock, for
    // which all threads queue (their page faults too). An arena keeps what
    // it freed up to the threshold and grows in steps of the pad.
    ::mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
    ::mallopt(M_TOP_PAD, 16 * 1024 * 1024);
    const BatchOutput& output = options.output;
    try {
        if (!output.folder.empty()) {
            std::error_code error;
            std::filesystem::create_directories(output.folder, error);
            if (error || !std::filesystem::is_directory(output.folder))
                throw BatchFailure(
                    fmt::format("cannot use the folder {}: {}. Give a folder that can be written.",
                                output.folder, error ? error.message() : "it is not a folder"));
        }
        EnsureShippedLibrariesRegistered();
        // A thousand runs must not each find the definition missing.
        if (auto missing = MissingDefinition(options.request.report)) {
            std::cerr << "tallyleaf print: " << *missing << "\n";
            return exit_status::kNoDefinition;
        }
        CheckRequestParameters(options.request);
        std::vector<platform::ReportRecipient> tenants = ListTenants(options);
        // The names come from every tenancy, so that a code keeps the name
        // it has in a whole run whichever part prints it.
        std::vector<std::string> stems = SafeFileStems(CodesOf(tenants));
        if (options.shard) KeepShard(*options.shard, tenants, stems);
        unsigned jobs = options.jobs > 0 ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
        jobs = static_cast<unsigned>(std::max<std::size_t>(1, std::min<std::size_t>(jobs, tenants.size())));
        Batch batch(options, output, std::move(tenants), std::move(stems));
        batch.Run(jobs);
        return batch.Summarise(jobs);
    } catch (const BatchFailure& e) {
        std::cerr << "tallyleaf: " << e.what() << "\n";
        return exit_status::kError;
    } catch (const platform::Error& e) {
        PrintErrorLine(e);
        return exit_status::kError;
    }
}

}  // namespace tallyleaf::host
