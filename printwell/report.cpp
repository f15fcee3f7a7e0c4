// ReportEngine: the engine object. It owns the loaded definition and its
// section objects, records prints in the page model, writes the trace, and
// at EndReport sends the pages to the output its mode selects.
#include "printwell/report.h"

#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <optional>

#include "platform/host_name.h"
#include "printwell/definition.h"
#include "printwell/definition_text_boxes.h"
#include "printwell/drawable_text.h"
#include "printwell/errors.h"
#include "printwell/mail.h"
#include "printwell/pdf_file.h"
#include "printwell/printer_output.h"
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

bool SamePath(const std::string& a, const std::string& b) {
    std::error_code ec;
    return std::filesystem::absolute(a, ec).lexically_normal() ==
           std::filesystem::absolute(b, ec).lexically_normal();
}

class ReportEngine final : public Report {
public:
    explicit ReportEngine(OutputSettings settings)
        : settings_(std::move(settings)), mode_(settings_.mode), text_(ThreadTextContext()) {
        if (!settings_.tracePath.empty()) traces_.push_back(std::make_unique<TraceFile>(settings_.tracePath));
        if (!settings_.sideTracePath.empty() &&
            (settings_.tracePath.empty() || !SamePath(settings_.tracePath, settings_.sideTracePath)))
            traces_.push_back(std::make_unique<TraceFile>(settings_.sideTracePath));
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
        for (std::size_t i = 0; i < definition->sections.size(); ++i)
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
        const double height = section.MeasureHeight(texts);
        layout_->Place(index, height, std::move(texts));
        if (tracing) Trace(PrintEvent(section.Name(), traced));
    }

    void EndReport() override {
        finished_ = false;
        Trace(EndEvent(cancelled_, mode_, emailAddress_, emailSubject_));
        // A cancelled report is not output at all: the run was refused or
        // stopped, and a half report would mislead.
        if (cancelled_) {
            finished_ = true;
            return;
        }
        if (!settings_.problem.empty()) Raise(errors::kBadSetting, settings_.problem + ".");
        RequireDefinition("EndReport");
        switch (mode_) {
            case modes::kPdfFile: {
                const std::string path =
                    settings_.pdfPath.empty() ? DefaultFileName(".pdf") : settings_.pdfPath;
                WritePdf(path);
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
                break;
            case modes::kPreview:
                if (TerminalPreview::CanShow()) {
                    // Finished once the user closes the preview.
                    ShowPreview();
                    return;
                }
                WritePdf(settings_.previewPath.empty() ? "preview.pdf" : settings_.previewPath);
                break;
            case modes::kPrinter: {
                const PrintedJob job = PrintPdf(RenderPdf(), settings_.printerQueue, Title());
                Tell(fmt::format("sent to printer {} (job {})", job.queue, job.id));
                break;
            }
            case modes::kEmailSmtp:
            case modes::kEmailOutbox:
            case modes::kEmailSendmail:
                SendEmail();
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

    // While the preview is open the report is not finished, whatever a
    // rerun from its print key has done: every run waiting on the engine
    // ends when the user closes the preview.
    bool Finished() const override { return finished_ && !(preview_ && preview_->IsOpen()); }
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

    // Tells an open preview what became of a rerun's output.
    void Tell(const std::string& what) {
        if (preview_ && preview_->IsOpen()) preview_->SetStatus(what);
    }

    void ShowPreview() {
        if (preview_ && preview_->IsOpen()) {
            preview_->Replace(definition_, layout_->Pages());
            return;
        }
        TerminalPreview::Actions actions;
        actions.print = [this] { RaisePrintToPrinterButton(); };
        actions.closed = [this] { finished_ = true; };
        preview_ = TerminalPreview::Open(definition_, layout_->Pages(), std::move(actions));
    }

    // The report's name: its definition file's, without folder and extension.
    std::string Title() const { return std::filesystem::path(definition_->path).stem().string(); }

    Renderer MakeRenderer() { return Renderer(*definition_, *boxes_); }

    PdfDocumentInfo DocumentInfo() const { return PdfDocumentInfo{Title(), settings_.sourceDateEpoch}; }

    void WritePdf(const std::string& path) {
        Renderer renderer = MakeRenderer();
        WritePdfFile(path, DocumentInfo(), renderer, layout_->Pages(), settings_.syncPdf);
    }

    std::string RenderPdf() {
        Renderer renderer = MakeRenderer();
        return RenderPdfDocument(DocumentInfo(), renderer, layout_->Pages());
    }

    // Modes 6 to 8. The addresses are checked first: a refused address sends
    // nothing and writes nothing.
    void SendEmail() {
        Mail mail;
        mail.to = CheckAddress(emailAddress_.value_or(""), "recipient");
        mail.from = settings_.mail.from.empty()
                        ? "Printwell <printwell@" + tallyleaf::platform::HostName() + ">"
                        : settings_.mail.from;
        CheckAddress(mail.from, "sender (PRINTWELL_MAIL_FROM)");
        mail.subject = emailSubject_.value_or(Title());
        mail.body = fmt::format("Please find the report {} attached as a PDF file.\n", Title());
        mail.attachmentName = Title() + ".pdf";
        if (mode_ == modes::kEmailOutbox && settings_.outboxFolder.empty())
            Raise(errors::kEmailFailed,
                  "E-mail to an outbox folder needs the folder: set PRINTWELL_OUTPUT=email-outbox:DIR; "
                  "nothing was "
                  "sent.");
        mail.attachment = RenderPdf();
        switch (mode_) {
            case modes::kEmailSmtp:
                SendBySmtp(mail, settings_.mail);
                Tell("e-mailed to " + mail.to);
                break;
            case modes::kEmailOutbox:
                Tell("e-mail written to " + WriteToOutbox(mail, settings_.outboxFolder, Title()));
                break;
            default:
                SendBySendmail(mail, settings_.mail);
                Tell("e-mailed to " + mail.to + " through " + settings_.mail.sendmail);
                break;
        }
    }

    OutputSettings settings_;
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
    std::shared_ptr<TerminalPreview> preview_;  // last: closed before anything it shows goes
};

}  // namespace

std::shared_ptr<Report> CreateReport() { return CreateReport(ReadOutputSettings()); }

std::shared_ptr<Report> CreateReport(OutputSettings settings) {
    return std::make_shared<ReportEngine>(std::move(settings));
}

int LiveReportCount() { return liveReports.load(); }

}  // namespace printwell
