// ReportEngine: the engine object. It owns the loaded definition and its
// section objects, records prints in the page model, writes the trace, and
// at EndReport sends the pages to the output its mode selects and tells the
// host's channel what became of the report. The preview (mode 1) is a
// window when a display can be opened, pages of text on a terminal
// otherwise, and a PDF file when there is neither.
#include "printwell/report.h"

#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "platform/desktop.h"
#include "platform/error.h"
#include "platform/report_channel.h"
#include "printwell/definition.h"
#include "printwell/definition_text_boxes.h"
#include "printwell/drawable_text.h"
#include "printwell/errors.h"
#include "printwell/mail.h"
#include "printwell/pdf_file.h"
#include "printwell/preview_window.h"
#include "printwell/printer_output.h"
#include "printwell/report_mail.h"
#include "printwell/report_objects.h"
#include "printwell/terminal_preview.h"
#include "printwell/text_layout.h"
#include "printwell/thread_file_cache.h"
#include "printwell/trace.h"

namespace printwell {
namespace {

using tallyleaf::engines::ReportEvents;
using tallyleaf::engines::ReportField;
using tallyleaf::engines::ReportSection;
using tallyleaf::platform::Variant;

std::atomic<int> liveReports{0};

// One finished report as the preview window shows it: the pages as they
// were at EndReport, drawn by the renderer that also makes its PDF. It
// keeps the definition and its text boxes alive while the window shows it,
// whatever the engine loads meanwhile.
class ShownReport {
public:
    ShownReport(std::shared_ptr<const Definition> definition, std::shared_ptr<DefinitionTextBoxes> boxes,
                std::vector<Page> pages, PdfDocumentInfo info)
        : definition_(std::move(definition)),
          boxes_(std::move(boxes)),
          pages_(std::move(pages)),
          info_(std::move(info)),
          renderer_(*definition_, *boxes_) {}

    static PreviewDocument Document(const std::shared_ptr<ShownReport>& shown) {
        PreviewDocument document;
        document.title = shown->info_.title;
        document.pageWidthPoints = shown->renderer_.PageWidthPoints();
        document.pageHeightPoints = shown->renderer_.PageHeightPoints();
        document.pageCount = shown->pages_.size();
        document.drawPage = [shown](cairo_t* cr, std::size_t index) {
            shown->renderer_.DrawPage(cr, shown->pages_, index);
        };
        document.writePdf = [shown](const std::string& path) {
            WritePdfFile(path, shown->info_, shown->renderer_, shown->pages_);
        };
        return document;
    }

private:
    std::shared_ptr<const Definition> definition_;
    std::shared_ptr<DefinitionTextBoxes> boxes_;
    std::vector<Page> pages_;
    PdfDocumentInfo info_;  // the report's name, and its date for the PDF
    Renderer renderer_;
};

// Runs the step that sends the report where the user chose; its failure
// also names how the user gave that output (--output, PRINTWELL_OUTPUT).
template <typename Step>
auto AtOutputGivenAs(const std::string& givenAs, Step&& step) -> decltype(step()) {
    try {
        return step();
    } catch (const tallyleaf::platform::Error& e) {
        if (givenAs.empty()) throw;
        throw tallyleaf::platform::Error(e.number(), e.source(),
                                         e.description() + " The output was given as " + givenAs + ".");
    }
}

bool SamePath(const std::string& a, const std::string& b) {
    std::error_code ec;
    return std::filesystem::absolute(a, ec).lexically_normal() ==
           std::filesystem::absolute(b, ec).lexically_normal();
}

class ReportEngine final : public Report {
public:
    ReportEngine(OutputSettings settings, std::shared_ptr<tallyleaf::platform::ReportChannel> channel)
        : settings_(std::move(settings)),
          channel_(std::move(channel)),
          mode_(settings_.mode),
          text_(ThreadTextContext()) {
        if (!settings_.tracePath.empty())
            traces_.push_back(std::make_unique<TraceFile>(
                settings_.tracePath,
                settings_.outputGivenAs.empty() ? "trace:" + settings_.tracePath : settings_.outputGivenAs));
        if (!settings_.sideTracePath.empty() &&
            (settings_.tracePath.empty() || !SamePath(settings_.tracePath, settings_.sideTracePath)))
            traces_.push_back(std::make_unique<TraceFile>(settings_.sideTracePath,
                                                          "PRINTWELL_TRACE=" + settings_.sideTracePath));
        ++liveReports;
    }
    ~ReportEngine() override { --liveReports; }

    bool Cancelled() const override { return cancelled_; }
    void SetCancelled(bool cancelled) override { cancelled_ = cancelled; }

    Variant LoadDefinition(const std::string& path) override {
        Trace(LoadEvent(path));
        // A batch loads the same definition for every report of a thread.
        auto definition = ThreadFileCache<std::shared_ptr<const Definition>>::Get(
            path, [&] { return std::make_shared<const Definition>(ParseDefinitionFile(path)); });
        auto boxes = DefinitionTextBoxes::ForThread(definition, text_);
        std::vector<std::shared_ptr<Section>> sections;
        for (std::size_t i = 0; i < definition->NamedSectionCount(); ++i)
            sections.push_back(std::make_shared<Section>(definition, i, boxes));
        auto layout = std::make_unique<PageLayout>(*definition);
        // Everything is built; only now does the new report replace the old.
        layout_ = std::move(layout);
        sections_ = std::move(sections);
        boxes_ = std::move(boxes);
        definition_ = std::move(definition);
        cancelled_ = false;
        finished_ = false;
        emailAddress_.reset();
        emailSubject_.reset();
        return Variant(true);
    }

    std::shared_ptr<ReportSection> GetSection(const Variant& name) override {
        return sections_[FindSection(NameArgument(name, "GetSection"), "GetSection")];
    }

    std::int32_t OutputMode() const override { return mode_; }
    void SetOutputMode(std::int32_t mode) override { mode_ = mode; }

    void PrintSection(const std::string& name) override {
        const std::size_t index = FindSection(name, "PrintSection");
        Section& section = *sections_[index];
        std::vector<std::string> texts;
        std::vector<std::pair<std::string, std::string>> traced;
        const bool tracing = !traces_.empty();
        for (const auto& field : section.Fields()) {
            texts.push_back(field->Text());
            if (tracing) traced.emplace_back(field->Declared().name, field->Text());
        }
        // Under a group heading the print may take the heading's layout.
        const std::size_t look = layout_->LookOf(index);
        const double height = section.MeasureHeight(look, texts);
        layout_->Place(look, height, std::move(texts));
        if (tracing) Trace(PrintEvent(section.Name(), traced));
    }

    void EndReport() override {
        tallyleaf::platform::ReportOutcome outcome;
        outcome.outputMode = mode_;
        try {
            Deliver(outcome);
        } catch (...) {
            const tallyleaf::platform::Error error =
                tallyleaf::platform::NumberedError(std::current_exception());
            outcome.status = tallyleaf::platform::ReportStatus::Failed;
            outcome.errorNumber = error.number();
            outcome.errorSource = error.source();
            outcome.errorDescription = error.description();
            if (channel_) channel_->Record(std::move(outcome));
            throw;
        }
        if (channel_) channel_->Record(std::move(outcome));
    }

    // Sends the pages where the mode says and fills in `outcome` with what
    // was made.
    void Deliver(tallyleaf::platform::ReportOutcome& outcome) {
        using tallyleaf::platform::ReportStatus;
        finished_ = false;
        Trace(EndEvent(cancelled_, mode_, emailAddress_, emailSubject_));
        // A cancelled report is not output at all: the run was refused or
        // stopped, and a half report would mislead.
        if (cancelled_) {
            outcome.status = ReportStatus::Cancelled;
            finished_ = true;
            return;
        }
        outcome.status =
            tallyleaf::engines::IsEmailOutputMode(mode_) ? ReportStatus::Sent : ReportStatus::Printed;
        if (!settings_.problem.empty()) {
            // Every report made with these settings would fail alike.
            outcome.failureCause = tallyleaf::platform::FailureCause::Output;
            Raise(errors::kBadSetting, settings_.problem + ".");
        }
        RequireDefinition("EndReport");
        switch (mode_) {
            case modes::kPdfFile: {
                const std::string path =
                    settings_.pdfPath.empty() ? DefaultFileName(".pdf") : settings_.pdfPath;
                WritePdf(path);
                outcome.file = path;
                Tell("written to " + path);
                break;
            }
            case modes::kTraceFile:
                // The trace file has been written all along; nothing is left to do.
                if (traces_.empty())
                    Raise(errors::kOutputNotAvailable,
                          "Output mode 4 (trace file) needs a file to write. Set PRINTWELL_OUTPUT=trace:PATH "
                          "or "
                          "PRINTWELL_TRACE=PATH.");
                outcome.file = traces_.front()->Path();
                break;
            case modes::kDocumentPages:
                // The host draws them into its document of the whole run;
                // without one they would be lost, the report "printed".
                if (!channel_)
                    Raise(errors::kOutputNotAvailable,
                          "Output mode 5 hands the pages back to a host that draws them into a document of "
                          "its own, and this report has no such host. Use 3 PDF file, or the host's "
                          "--output pdf:FILE with --all-tenants.");
                outcome.pages = std::make_shared<tallyleaf::platform::ReportPages>(HandedPages());
                break;
            case modes::kPreview:
                // Finished once the user closes the preview.
                if (ShowPreview()) return;
                outcome.file = WritePreviewPdf();
                break;
            case modes::kPrinter:
                Print(outcome);
                break;
            case modes::kEmailSmtp:
            case modes::kEmailOutbox:
            case modes::kEmailSendmail:
                SendEmail(outcome);
                break;
            default:
                Raise(errors::kOutputNotAvailable,
                      fmt::format(
                          "Output mode {} is not one the report engine knows. Use 1 preview, 2 printer, "
                          "3 PDF file, 4 trace file, 6 e-mail by SMTP, 7 e-mail to an outbox folder or 8 "
                          "e-mail by sendmail.",
                          mode_));
        }
        finished_ = true;
    }

    void FitText(ReportField& field, std::string& text, std::string& rest) override {
        auto* ours = dynamic_cast<Field*>(&field);
        if (!ours)
            Raise(errors::kBadArgument,
                  "FitText needs a field object of this report engine. Pass a field from GetField.");
        if (ours->Declared().kind != FieldKind::Text)
            Raise(errors::kBadArgument,
                  fmt::format("FitText needs a text field; field \"{}\" of section \"{}\" shows a picture.",
                              ours->Declared().name, ours->SectionName()));
        std::string whole = DrawableUtf8(text);
        const std::size_t cut = ours->Box().FitLength(whole);
        std::string remainder = whole.substr(cut);
        whole.resize(cut);
        // The line break where the piece was cut belongs to neither piece,
        // unless it is the whole piece (a blank line): a piece is never
        // empty, so a caller that stops on an empty piece loses nothing.
        std::size_t keep = whole.size();
        if (!remainder.empty() && keep > 0 && whole[keep - 1] == '\n') --keep;
        if (keep < whole.size() && keep > 0 && whole[keep - 1] == '\r') --keep;
        if (keep > 0) whole.resize(keep);
        text = std::move(whole);
        rest = std::move(remainder);
    }

    // While the preview is open the run that showed it is not finished: it
    // waits until the user closes the preview. A rerun from the preview's
    // print button is finished once its own output is done, so the preview
    // can print again; when the preview is closed, every waiting run ends.
    bool Finished() const override {
        if (!PreviewOpen()) return finished_;
        return printEvents_ > 0 && finished_;
    }
    void SetEmailSubject(const std::string& subject) override { emailSubject_ = subject; }
    void SetEmailAddress(const std::string& address) override { emailAddress_ = address; }

    void Advise(std::weak_ptr<ReportEvents> sink) override { sink_ = std::move(sink); }
    void Unadvise() override { sink_.reset(); }

    void RaisePrintToPrinterButton() override {
        if (auto sink = sink_.lock()) sink->PrintToPrinterButton();
    }

    const std::vector<Page>& Pages() const override {
        static const std::vector<Page> none;
        return layout_ ? layout_->Pages() : none;
    }

    std::optional<PreviewWindowState> WindowState() const override {
        if (!window_) return std::nullopt;
        return window_->State();
    }

private:
    void RequireDefinition(const char* what) const {
        if (!definition_)
            Raise(errors::kNoDefinition,
                  fmt::format("{} needs a report definition; none is loaded. Call LoadDefinition first.",
                              what));
    }

    std::size_t FindSection(const std::string& name, const char* what) const {
        RequireDefinition(what);
        auto index = definition_->FindSection(name);
        if (!index)
            Raise(
                errors::kUnknownSection,
                fmt::format("Report definition {} has no section \"{}\". Check the section name against the "
                            "definition file.",
                            definition_->path, name));
        return *index;
    }

    void Trace(const nlohmann::ordered_json& event) {
        for (auto& trace : traces_) trace->Write(event);
    }

    // "<definition name><extension>" in the current folder.
    std::string DefaultFileName(const char* extension) const {
        return std::filesystem::path(definition_->path).stem().string() + extension;
    }

    bool PreviewOpen() const { return (window_ && window_->IsOpen()) || (terminal_ && terminal_->IsOpen()); }

    // Mode 2: one job titled with the report's name and whom it is for,
    // with the options of PRINTWELL_PRINTER_OPTIONS. A print from the
    // window goes to the printer and with the options chosen in its dialog,
    // which take the place of the setting's (CUPS keeps the last option of a
    // name). A host that sends the jobs itself, in an order of its own, is
    // handed the job instead.
    void Print(tallyleaf::platform::ReportOutcome& outcome) {
        if (!settings_.printerOptionsProblem.empty()) {
            // Every report printed with these settings would fail alike.
            outcome.failureCause = tallyleaf::platform::FailureCause::Output;
            Raise(errors::kBadSetting, settings_.printerOptionsProblem + ".");
        }
        const PrintRequest request = printRequest_.value_or(PrintRequest{settings_.printerQueue, {}});
        PrintOptions options = settings_.printerOptions;
        options.insert(options.end(), request.options.begin(), request.options.end());
        std::string title = PrintJobTitle(Title(), settings_.recipient);
        std::string pdf = RenderPdf();
        if (!printRequest_ && channel_ && channel_->HoldsPrintJobs()) {
            channel_->HoldPrintJob([pdf = std::move(pdf), queue = request.queue, title = std::move(title),
                                    options = std::move(options), givenAs = settings_.outputGivenAs](
                                       tallyleaf::platform::ReportOutcome& sent) {
                const PrintedJob job =
                    AtOutputGivenAs(givenAs, [&] { return PrintPdf(pdf, queue, title, options); });
                sent.printerQueue = job.queue;
                sent.printJob = job.id;
            });
            outcome.printerQueue = request.queue;  // the job's number comes when it is sent
            return;
        }
        const PrintedJob job = printRequest_ ? PrintPdf(pdf, request.queue, title, options)
                                             : AtOutputGivenAs(settings_.outputGivenAs, [&] {
                                                   return PrintPdf(pdf, request.queue, title, options);
                                               });
        outcome.printerQueue = job.queue;
        outcome.printJob = job.id;
        Tell(fmt::format("Sent to {} (job {})", job.queue, job.id));
    }

    // Tells an open preview what became of a rerun's output.
    void Tell(const std::string& what) {
        toldDuringPrint_ = true;
        if (window_ && window_->IsOpen()) window_->SetStatus(what);
        if (terminal_ && terminal_->IsOpen()) terminal_->SetStatus(what);
    }

    // Shows the report in the open preview, or opens one in the form the
    // settings ask for or else the first that can be shown: a window, the
    // terminal. False when neither is to be had and the preview is a PDF.
    bool ShowPreview() {
        if (window_ && window_->IsOpen()) {
            window_->Show(ShownReport::Document(Shown()));
            return true;
        }
        if (terminal_ && terminal_->IsOpen()) {
            terminal_->Replace(definition_, layout_->Pages());
            return true;
        }
        const PreviewForm form = settings_.previewForm;
        const bool reachable = (form == PreviewForm::Window || form == PreviewForm::Automatic) &&
                               tallyleaf::platform::DesktopDisplayReachable();
        if (form == PreviewForm::Window || reachable) {
            std::string why =
                "no display can be reached (" + tallyleaf::platform::DesktopDisplayNames() + ")";
            if (reachable && OpenWindow(why)) return true;
            if (form == PreviewForm::Window)
                Raise(errors::kOutputNotAvailable,
                      fmt::format("The preview window cannot open: {}. Run the report on a desktop, or unset "
                                  "PRINTWELL_PREVIEW to preview on the terminal or as a PDF file.",
                                  why));
            std::fprintf(stderr, "printwell: the preview window cannot open: %s.\n", why.c_str());
            std::fflush(stderr);
        }
        if (form == PreviewForm::Terminal || (form == PreviewForm::Automatic && TerminalPreview::CanShow())) {
            if (!TerminalPreview::CanShow())
                Raise(errors::kOutputNotAvailable,
                      "PRINTWELL_PREVIEW=terminal needs a terminal on standard input and output. Run the "
                      "report "
                      "in a terminal, or unset PRINTWELL_PREVIEW.");
            TerminalPreview::Actions actions;
            actions.print = [this] { PrintFromPreview(nullptr); };
            actions.closed = [this] { finished_ = true; };
            terminal_ = TerminalPreview::Open(definition_, layout_->Pages(), std::move(actions));
            return true;
        }
        return false;
    }

    bool OpenWindow(std::string& why) {
        PreviewWindowRequest request;
        request.document = ShownReport::Document(Shown());
        request.actions.print = [this](const PrintRequest& chosen) { PrintFromPreview(&chosen); };
        request.actions.closed = [this] { finished_ = true; };
        request.printerQueue = settings_.printerQueue;
        window_ = OpenPreviewWindow(std::move(request), why);
        return window_ != nullptr;
    }

    std::shared_ptr<ShownReport> Shown() const {
        return std::make_shared<ShownReport>(definition_, boxes_, layout_->Pages(), DocumentInfo());
    }

    // The preview's print button: the event runs the report again, which
    // prints in mode 2 to `chosen` (the window's print dialog) or to the
    // settings' printer.
    void PrintFromPreview(const PrintRequest* chosen) {
        struct Restore {
            ReportEngine& engine;
            ~Restore() {
                --engine.printEvents_;
                engine.printRequest_.reset();
            }
        };
        if (chosen)
            printRequest_ = *chosen;
        else
            printRequest_.reset();
        toldDuringPrint_ = false;
        ++printEvents_;
        Restore restore{*this};
        RaisePrintToPrinterButton();
        if (!toldDuringPrint_) Tell("Nothing was printed: the program did not run the report again.");
    }

    // A preview with nowhere to be shown is a PDF file: where preview:PATH
    // says, or else a new file in the temporary folder, never silently the
    // current folder. Its path goes to standard error, for the user to open.
    // Gives the file's path.
    std::string WritePreviewPdf() {
        const bool own = settings_.previewPath.empty();
        const std::string path =
            own ? CreateUniqueFile(settings_.temporaryFolder, Title(), ".pdf") : settings_.previewPath;
        try {
            WritePdf(path);
        } catch (...) {
            if (own) ::unlink(path.c_str());
            throw;
        }
        std::fprintf(stderr, "printwell: preview written to %s\n", path.c_str());
        std::fflush(stderr);
        return path;
    }

    // The report's name: its definition file's, without folder and extension.
    std::string Title() const { return std::filesystem::path(definition_->path).stem().string(); }

    Renderer MakeRenderer() { return Renderer(*definition_, *boxes_); }

    tallyleaf::platform::ReportPages HandedPages() const {
        tallyleaf::platform::ReportPages handed;
        handed.definitionPath = definition_->path;
        for (const Page& page : layout_->Pages()) {
            auto& prints = handed.pages.emplace_back();
            for (const PlacedSection& placed : page.sections)
                prints.push_back({placed.section, placed.top, placed.height, placed.texts});
        }
        return handed;
    }

    PdfDocumentInfo DocumentInfo() const { return PdfDocumentInfo{Title(), settings_.sourceDateEpoch}; }

    void WritePdf(const std::string& path) {
        Renderer renderer = MakeRenderer();
        WritePdfFile(path, DocumentInfo(), renderer, layout_->Pages(), settings_.syncPdf);
    }

    std::string RenderPdf() {
        Renderer renderer = MakeRenderer();
        return RenderPdfDocument(DocumentInfo(), renderer, layout_->Pages());
    }

    // Modes 6 to 8 (report_mail.h).
    void SendEmail(tallyleaf::platform::ReportOutcome& outcome) {
        ReportMailRequest request;
        request.mode = mode_;
        request.reportName = Title();
        request.address = emailAddress_;
        request.subject = emailSubject_;
        request.renderPdf = [this] { return RenderPdf(); };
        const SentReportMail sent = SendReportMail(request, settings_, outcome.failureCause);
        outcome.file = sent.file;
        outcome.recipient = JoinAddresses(sent.to);
        outcome.messages = 1;
        Tell(sent.told);
    }

    OutputSettings settings_;
    std::shared_ptr<tallyleaf::platform::ReportChannel> channel_;  // the host's, or null
    std::int32_t mode_;
    bool cancelled_ = false;
    bool finished_ = false;
    std::optional<std::string> emailAddress_, emailSubject_;
    std::shared_ptr<const TextContext> text_;
    std::shared_ptr<const Definition> definition_;
    std::shared_ptr<DefinitionTextBoxes> boxes_;
    std::vector<std::shared_ptr<Section>> sections_;
    std::unique_ptr<PageLayout> layout_;
    std::vector<std::unique_ptr<TraceFile>> traces_;
    std::weak_ptr<ReportEvents> sink_;
    std::optional<PrintRequest> printRequest_;  // what the window's print dialog chose
    int printEvents_ = 0;                       // print events being handled
    bool toldDuringPrint_ = false;
    // Last: closed before anything they show goes.
    std::shared_ptr<TerminalPreview> terminal_;
    std::unique_ptr<PreviewWindow> window_;
};

}  // namespace

std::shared_ptr<Report> CreateReport() {
    std::shared_ptr<tallyleaf::platform::ReportChannel> channel = tallyleaf::platform::ThreadReportChannel();
    OutputSettings settings = ReadOutputSettings(channel ? channel->Destination() : std::nullopt);
    return CreateReport(std::move(settings), std::move(channel));
}

std::shared_ptr<Report> CreateReport(OutputSettings settings,
                                     std::shared_ptr<tallyleaf::platform::ReportChannel> channel) {
    return std::make_shared<ReportEngine>(std::move(settings), std::move(channel));
}

int LiveReportCount() { return liveReports.load(); }

}  // namespace printwell
