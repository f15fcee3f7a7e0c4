// BatchDocument: the document's own thread takes the statements in order
// from the hand-off and draws them; the engine object is made, used and
// destroyed on that thread alone, as every engine object is used on the
// thread that made it.
#include "host/batch_document.h"

#include <signal.h>

#include <future>
#include <utility>

#include "engines/report_document.h"
#include "host/error_text.h"
#include "platform/activation.h"
#include "platform/error.h"

namespace tallyleaf::host {

std::string BookmarkOf(const platform::ReportRecipient& recipient) {
    const auto first = recipient.name.find_first_not_of(" \t");
    if (first == std::string::npos) return recipient.code;
    const auto last = recipient.name.find_last_not_of(" \t");
    return recipient.code + " " + recipient.name.substr(first, last - first + 1);
}

BatchDocument::BatchDocument(std::string path, const std::string& title, std::size_t count,
                             std::size_t window)
    : path_(std::move(path)), count_(count), handOff_(window) {
    std::promise<void> opened;
    std::future<void> open = opened.get_future();
    thread_ = std::thread([this, title, opened = std::move(opened)]() mutable {
        // The batch's main thread takes the stop signals; one that reached
        // this thread would end the process without a summary.
        sigset_t stops;
        sigemptyset(&stops);
        sigaddset(&stops, SIGINT);
        sigaddset(&stops, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &stops, nullptr);
        std::shared_ptr<engines::ReportDocument> document;
        try {
            document = platform::CreateObjectAs<engines::ReportDocument>(engines::kReportDocumentProgId);
            document->Open(path_, title);
        } catch (...) {
            opened.set_exception(std::current_exception());
            return;
        }
        opened.set_value();
        Draw(*document);
    });
    try {
        open.get();
    } catch (...) {
        thread_.join();
        throw;
    }
}

BatchDocument::~BatchDocument() {
    if (!thread_.joinable()) return;
    handOff_.Abandon();
    thread_.join();
}

void BatchDocument::Hand(std::size_t index, std::shared_ptr<platform::ReportPages> pages,
                         const platform::ReportRecipient& recipient) {
    if (!pages) {
        handOff_.Put(index, std::nullopt);
        return;
    }
    handOff_.Put(index, Statement{std::move(pages), BookmarkOf(recipient)});
}

bool BatchDocument::Failed() const {
    std::lock_guard lock(mutex_);
    return result_.failed;
}

void BatchDocument::Draw(engines::ReportDocument& document) {
    Result result;
    try {
        while (auto taken = handOff_.TakeNext()) {
            if (!taken->item || !taken->item->pages) continue;
            std::lock_guard drawing(drawing_);
            document.AddReport(std::move(*taken->item->pages), taken->item->bookmark);
            taken->item.reset();
            ++result.statements;
        }
        result.pages = document.PageCount();
        if (handOff_.Abandoned()) {
            result.why = "the run ended before the file was complete";
        } else if (handOff_.TakenCount() < count_) {
            result.why = "the run stopped before every tenant's statement was in it";
        } else if (result.statements == 0) {
            result.why = "no statement was printed";
        } else {
            std::lock_guard drawing(drawing_);
            document.Commit();
            result.written = true;
        }
    } catch (...) {
        const platform::Error error = platform::NumberedError(std::current_exception());
        result.written = false;
        result.failed = true;
        result.why = ErrorText(error.number(), error.description());
        {
            std::lock_guard lock(mutex_);
            result_.failed = true;
        }
        // The workers start no more tenants, and what they hand over is dropped.
        handOff_.Abandon();
    }
    std::lock_guard lock(mutex_);
    result_ = std::move(result);
}

BatchDocument::Result BatchDocument::Finish() {
    handOff_.Close();
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(mutex_);
    return result_;
}

}  // namespace tallyleaf::host
