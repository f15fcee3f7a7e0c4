// printer::PrintPdf over libcups: connect, find the destination, send the
// document as one job with the queue's options and the caller's; and the library's entry, which gives the
// engine its table of functions.
#include "printwell/printer/cups_job.h"

#include <cups/cups.h>
#include <fmt/format.h>

#include <memory>

#include "printwell/errors.h"
#include "printwell/output_libraries.h"

namespace printwell::printer {
namespace {

struct HttpClose {
    void operator()(http_t* http) const { httpClose(http); }
};
struct DestFree {
    void operator()(cups_dest_t* dest) const { cupsFreeDests(1, dest); }
};

// The queue's default options with the caller's in their place.
class JobOptions {
public:
    JobOptions(const cups_dest_t& dest, const PrintOptions& chosen) {
        for (int i = 0; i < dest.num_options; ++i)
            count_ = cupsAddOption(dest.options[i].name, dest.options[i].value, count_, &options_);
        for (const auto& [name, value] : chosen)
            count_ = cupsAddOption(name.c_str(), value.c_str(), count_, &options_);
    }
    ~JobOptions() { cupsFreeOptions(count_, options_); }
    JobOptions(const JobOptions&) = delete;
    JobOptions& operator=(const JobOptions&) = delete;

    int Count() const { return count_; }
    cups_option_t* Options() const { return options_; }

private:
    int count_ = 0;
    cups_option_t* options_ = nullptr;
};

// CUPS's own message for the last failure, without its closing full stop.
std::string CupsMessage() {
    std::string message = cupsLastErrorString();
    while (!message.empty() && (message.back() == '.' || message.back() == ' ')) message.pop_back();
    return message;
}

// The server's HTTP answer in words ("Request Entity Too Large").
std::string StatusText(http_status_t status) {
    std::string text = httpStatus(status);
    while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
    return text;
}

}  // namespace

PrintedJob PrintPdf(const std::string& pdf, const std::string& queue, const std::string& title,
                    const PrintOptions& options) {
    // Forget any server remembered from an earlier job, so a changed
    // CUPS_SERVER takes effect.
    cupsSetServer(nullptr);
    const std::string server = fmt::format("{}:{}", cupsServer(), ippPort());
    std::unique_ptr<http_t, HttpClose> http(
        httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000, nullptr));
    if (!http)
        Raise(errors::kPrintFailed,
              fmt::format(
                  "Cannot print: the CUPS server at {} cannot be reached ({}). Check that CUPS is running, "
                  "or set CUPS_SERVER.",
                  server, CupsMessage()));
    std::unique_ptr<cups_dest_t, DestFree> dest(
        cupsGetNamedDest(http.get(), queue.empty() ? nullptr : queue.c_str(), nullptr));
    if (!dest) {
        if (queue.empty())
            Raise(errors::kPrintFailed,
                  fmt::format(
                      "Cannot print: CUPS at {} has no default printer ({}). Set one (lpoptions -d QUEUE), "
                      "or name a queue: printer:QUEUE.",
                      server, CupsMessage()));
        Raise(
            errors::kPrintFailed,
            fmt::format(
                "Cannot print to \"{}\": {} (CUPS at {}). Check the queue name (lpstat -p lists the queues).",
                queue, CupsMessage(), server));
    }
    int job = 0;
    // `why`: CUPS's reason, taken before a cancel replaces it.
    auto refused = [&](const char* stage, const std::string& why) {
        if (job != 0) {
            // A job whose document did not get through would wait for it on
            // the server. The server may have closed the connection that
            // failed (a document too large), so the job is cancelled on a
            // connection of its own.
            std::unique_ptr<http_t, HttpClose> cancel(httpConnect2(
                cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000, nullptr));
            if (cancel) cupsCancelJob2(cancel.get(), dest->name, job, 0);
        }
        Raise(errors::kPrintFailed,
              fmt::format("Printer \"{}\" refused the report ({}): {}. Check that the printer is enabled and "
                          "accepting jobs (lpstat -p {}), then print again.",
                          dest->name, stage, why, dest->name));
    };
    const JobOptions jobOptions(*dest, options);
    job = cupsCreateJob(http.get(), dest->name, title.c_str(), jobOptions.Count(), jobOptions.Options());
    if (job == 0) refused("creating the job", CupsMessage());
    if (cupsStartDocument(http.get(), dest->name, job, title.c_str(), CUPS_FORMAT_PDF, 1) !=
        HTTP_STATUS_CONTINUE)
        refused("starting the document", CupsMessage());
    // The server may refuse the document (too large) while it is still
    // going out or only once all of it is sent, as it happens to read it,
    // and the write may then fail on the connection it closed, with the
    // socket's error (even "Success"). Either way it is the same refusal:
    // one stage, and the server's answer, when it gave one, as the reason.
    const http_status_t sent = cupsWriteRequestData(http.get(), pdf.data(), pdf.size());
    if (sent != HTTP_STATUS_CONTINUE) {
        const std::string writeError = CupsMessage();
        // Reads the server's answer if it is still to come.
        const ipp_status_t finished = cupsFinishDocument(http.get(), dest->name);
        const http_status_t answer = sent >= HTTP_STATUS_BAD_REQUEST ? sent : httpGetStatus(http.get());
        const bool answeredInIpp =
            finished > IPP_STATUS_OK_EVENTS_COMPLETE && finished != IPP_STATUS_ERROR_INTERNAL;
        refused("sending the document", answer >= HTTP_STATUS_BAD_REQUEST ? StatusText(answer)
                                        : answeredInIpp                   ? CupsMessage()
                                                                          : writeError);
    }
    if (cupsFinishDocument(http.get(), dest->name) != IPP_STATUS_OK)
        refused("sending the document", CupsMessage());
    return PrintedJob{dest->name, job};
}

}  // namespace printwell::printer

extern "C" __attribute__((visibility("default"))) const printwell::PrinterFunctions*
PrintwellPrinterFunctions() {
    static const printwell::PrinterFunctions functions{&printwell::printer::PrintPdf};
    return &functions;
}
