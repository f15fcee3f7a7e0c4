// The batch: list the tenancies through the component, hand them to worker
// threads, show progress, and sum up. SIGINT and SIGTERM are blocked in
// every thread and taken by the main thread with sigtimedwait between two
// progress updates, so no handler runs in a worker's midst: a stop only
// keeps workers from taking another tenant.
#include "host/batch_print.h"

#include <dlfcn.h>
#include <fmt/format.h>
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "component/cls_report_interface.h"
#include "component/report_definition.h"
#include "component/tenancy_listing.h"
#include "host/batch_output.h"
#include "host/batch_summary.h"
#include "host/error_text.h"
#include "host/group_commit.h"
#include "host/progress.h"
#include "host/self_registration.h"
#include "platform/activation.h"
#include "platform/error.h"
#include "platform/file_search.h"
#include "platform/message_box.h"
#include "platform/thread_environment.h"

namespace tallyleaf::host {
namespace {

// A library handle that is closed at the end of its scope.
struct LibraryHandle {
    void* handle = nullptr;
    ~LibraryHandle() {
        if (handle) ::dlclose(handle);
    }
};

class BatchFailure : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The component's library, as the registry names it for the class.
std::string ComponentLibrary() {
    auto registered = platform::FindClass(component::kClsReportProgId);
    if (!registered)
        throw BatchFailure(
            fmt::format("the class {} is not registered. Register libtallyleaf.so with "
                        "'tallyleaf register LIBRARY'.",
                        component::kClsReportProgId));
    return registered->libraryPath;
}

// The report definition must be there before a thousand runs find it
// missing. It is looked for as PrintReport looks for it: in the folder the
// component is loaded from (the registered path, symbolic links not
// followed), with the name as given, by the same file search.
void RequireDefinition(const std::string& library, const std::string& report) {
    std::error_code error;
    const std::string folder = std::filesystem::absolute(library, error).parent_path().string();
    if (!component::IsUsableReportName(report) ||
        !platform::FileExists(component::DefinitionPath(folder, report)))
        throw BatchFailure(
            fmt::format("there is no report definition \"{}\" in the component folder {}. "
                        "Give the name of a .rdn file there, such as RentSummary, or its path from "
                        "there, such as Reports/RentSummary.",
                        report, folder));
}

std::vector<std::string> ListTenancies(const std::string& library, const BatchPrintOptions& options) {
    LibraryHandle component{::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL)};
    if (!component.handle)
        throw BatchFailure(fmt::format("cannot load the component {}: {}", library, ::dlerror()));
    auto list = reinterpret_cast<component::ListTenanciesFunction>(
        ::dlsym(component.handle, component::kListTenanciesExport));
    if (!list)
        throw BatchFailure(
            fmt::format("the component {} cannot list tenancies (it has no {}). Use the "
                        "libtallyleaf.so that came with this tallyleaf.",
                        library, component::kListTenanciesExport));
    std::vector<ShownBox> boxes;
    platform::ScopedThreadMessageBoxHandler collect([&](const std::string& title, const std::string& text) {
        boxes.push_back({title, text});
    });
    component::TenancyFilter filter;
    filter.activeOn = options.activeOn;
    std::vector<std::string> codes;
    const platform::HRESULT result = list(filter, codes);
    for (const auto& box : boxes) std::cerr << BoxText(box) << "\n";
    if (result != platform::S_OK)
        throw BatchFailure(
            "cannot list the tenancies of the database (see the messages above). Check the "
            "settings apppath, Networkable and DatabaseLocation.");
    return codes;
}

// The staged report of a trace-writing run: printed when its last event is
// an end that was not cancelled.
bool TraceShowsPrintedReport(const std::string& path) {
    std::ifstream in(path);
    std::string line, last;
    while (std::getline(in, line))
        if (!line.empty()) last = line;
    auto event = nlohmann::json::parse(last, nullptr, false);
    return event.is_object() && event.value("event", "") == "end" && event.value("cancelled", true) == false;
}

class Batch {
public:
    Batch(const BatchPrintOptions& options, BatchOutput output, std::vector<std::string> codes)
        : options_(options),
          output_(std::move(output)),
          codes_(std::move(codes)),
          stems_(SafeFileStems(codes_)),
          results_(codes_.size()) {}

    void Run(unsigned jobs) {
        if (output_.WritesFiles()) PrepareStagingFolders(jobs);
        started_ = std::chrono::steady_clock::now();
        // Blocked here, before the workers start, so they inherit the mask.
        sigset_t stopSignals, previous;
        sigemptyset(&stopSignals);
        sigaddset(&stopSignals, SIGINT);
        sigaddset(&stopSignals, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &stopSignals, &previous);
        // The group commit's thread inherits it as well: a stop signal that
        // reached a thread not blocking it would end the process, without
        // the summary.
        if (output_.WritesFiles()) commit_ = std::make_unique<GroupCommit>(output_.folder);

        std::vector<std::thread> workers;
        for (unsigned i = 0; i < jobs; ++i) workers.emplace_back([this, i] { Work(i); });

        Progress progress(stderr, ::isatty(STDERR_FILENO) != 0, codes_.size());
        const timespec tick{0, 100'000'000};
        while (finishedWorkers_.load() < jobs) {
            const int signal = sigtimedwait(&stopSignals, nullptr, &tick);
            if ((signal == SIGINT || signal == SIGTERM) && !stop_.exchange(true))
                progress.Note("tallyleaf: stopping; the running reports finish first");
            progress.Update(done_.load(), Elapsed());
        }
        for (auto& worker : workers) worker.join();
        // The last files finished get their names (after a stop as well).
        if (commit_) commit_->Drain();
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
        const std::string where = output_.folder.empty() ? output_.EngineOutput("") : output_.folder;
        return WriteBatchSummary(std::cout, {codes_, results_, where, runSeconds_, jobs});
    }

private:
    double Elapsed() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    }

    // A staging folder for each worker; those left by batches that were
    // killed (their process is gone) are removed.
    void PrepareStagingFolders(unsigned jobs) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(output_.folder, error)) {
            const auto pid = BatchOutput::StagingFolderProcess(entry.path().filename().string());
            if (pid && *pid != ::getpid() && ::kill(static_cast<pid_t>(*pid), 0) != 0 && errno == ESRCH) {
                std::error_code ignored;
                std::filesystem::remove_all(entry.path(), ignored);
            }
        }
        for (unsigned worker = 0; worker < jobs; ++worker) {
            const std::string staging = output_.StagingFolder(::getpid(), worker);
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

    void Work(unsigned worker) {
        // Every box a report shows is kept with its tenant for the summary.
        std::vector<ShownBox>* shown = nullptr;
        platform::ScopedThreadMessageBoxHandler collect(
            [&](const std::string& title, const std::string& text) {
                if (shown) shown->push_back({title, text});
            });
        while (!stop_.load()) {
            const std::size_t i = next_.fetch_add(1);
            if (i >= codes_.size()) break;
            TenantResult& result = results_[i];  // this worker's alone
            shown = &result.boxes;
            const bool complete = PrintOne(worker, i, result);
            shown = nullptr;
            if (complete) done_.fetch_add(1);
        }
        // The module state of this thread (database, settings test) goes
        // with the thread.
        finishedWorkers_.fetch_add(1);
    }

    // Prints tenant `i`: false when its file was handed over to get its
    // name, and the group commit completes `result` (the worker must not
    // touch it any more).
    bool PrintOne(unsigned worker, std::size_t i, TenantResult& result) {
        const bool staged = output_.WritesFiles();
        const std::string staging =
            staged ? output_.StagingPath(stagingFolders_[worker], stems_[i]) : std::string();
        // Without a file of its own, the engine's trace of the run tells
        // whether it was printed; it goes to a scratch file of the worker.
        const std::string sideTrace = staged ? std::string() : SideTracePath(std::this_thread::get_id());
        if (!sideTrace.empty()) std::filesystem::remove(sideTrace);
        try {
            platform::ScopedThreadEnvironment environment(
                {{"PRINTWELL_OUTPUT", output_.EngineOutput(staging)},
                 // The group commit makes the files durable, many at a time.
                 {"PRINTWELL_PDF_SYNC", staged ? std::optional<std::string>("0") : std::nullopt},
                 {"PRINTWELL_TRACE",
                  sideTrace.empty() ? std::nullopt : std::optional<std::string>(sideTrace)}});
            PrintReport(codes_[i]);
            bool printed = false;
            if (output_.kind == BatchOutput::Kind::PdfFolder)
                printed = std::filesystem::exists(staging);
            else
                printed = TraceShowsPrintedReport(staged ? staging : sideTrace);
            if (printed && staged) {
                commit_->Submit(staging, output_.FinalPath(stems_[i]), [this, i](std::error_code error) {
                    Committed(results_[i], output_.FinalPath(stems_[i]), error);
                });
                return false;
            }
            result.status = printed ? TenantResult::Status::Printed : TenantResult::Status::Refused;
        } catch (...) {
            const platform::Error error = platform::NumberedError(std::current_exception());
            result.status = TenantResult::Status::Failed;
            result.errorNumber = error.number();
            result.errorDescription = error.description();
        }
        std::error_code ignored;
        if (staged && result.status != TenantResult::Status::Printed)
            std::filesystem::remove(staging, ignored);
        if (!sideTrace.empty()) std::filesystem::remove(sideTrace, ignored);
        return true;
    }

    // On the group commit's thread: the file of `result` has its name, or not.
    void Committed(TenantResult& result, const std::string& final, std::error_code error) {
        if (error) {
            result.status = TenantResult::Status::Failed;
            result.errorNumber = platform::errors::kPathFileAccess;
            result.errorDescription = fmt::format(
                "Cannot move the finished report to {}: {}. Check that the folder can be written and that "
                "the "
                "disk is not full.",
                final, error.message());
        } else {
            result.status = TenantResult::Status::Printed;
        }
        done_.fetch_add(1);
    }

    // What the host application does for one request, on this thread.
    void PrintReport(const std::string& code) {
        ReportRequest request = options_.request;
        request.tenant = platform::Variant(code);
        PrintReportRequest(request);
    }

    std::string SideTracePath(std::thread::id id) const {
        std::ostringstream name;
        name << "tallyleaf-batch-" << ::getpid() << "-" << id << ".jsonl";
        return (std::filesystem::temp_directory_path() / name.str()).string();
    }

    const BatchPrintOptions& options_;
    const BatchOutput output_;
    const std::vector<std::string> codes_;
    const std::vector<std::string> stems_;
    std::vector<TenantResult> results_;
    std::atomic<std::size_t> next_{0};
    std::atomic<std::size_t> done_{0};
    std::atomic<unsigned> finishedWorkers_{0};
    std::atomic<bool> stop_{false};
    std::vector<std::string> stagingFolders_;  // one for each worker
    std::unique_ptr<GroupCommit> commit_;      // for the staged outputs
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
    try {
        std::string problem;
        auto output = ParseBatchOutput(options.output, problem);
        if (!output) throw BatchFailure(problem);
        if (!output->folder.empty()) {
            std::error_code error;
            std::filesystem::create_directories(output->folder, error);
            if (error || !std::filesystem::is_directory(output->folder))
                throw BatchFailure(
                    fmt::format("cannot use the folder {}: {}. Give a folder that can be written.",
                                output->folder, error ? error.message() : "it is not a folder"));
        }
        EnsureShippedLibrariesRegistered();
        const std::string library = ComponentLibrary();
        RequireDefinition(library, options.request.report);
        std::vector<std::string> codes = ListTenancies(library, options);
        unsigned jobs = options.jobs > 0 ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
        jobs = static_cast<unsigned>(std::max<std::size_t>(1, std::min<std::size_t>(jobs, codes.size())));
        Batch batch(options, *output, std::move(codes));
        batch.Run(jobs);
        return batch.Summarise(jobs);
    } catch (const BatchFailure& e) {
        std::cerr << "tallyleaf: " << e.what() << "\n";
        return 1;
    } catch (const platform::Error& e) {
        PrintErrorLine(e);
        return 1;
    }
}

}  // namespace tallyleaf::host
