// ReportDocument: the reports' pages drawn into one PDF file. The
// definition each report names is loaded on the document's thread, with
// text boxes of that thread, as a report engine object loads it.
#include "printwell/report_document.h"

#include <fmt/format.h>

#include <atomic>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "printwell/definition.h"
#include "printwell/definition_text_boxes.h"
#include "printwell/errors.h"
#include "printwell/output_settings.h"
#include "printwell/page_layout.h"
#include "printwell/pdf_file.h"
#include "printwell/renderer.h"
#include "printwell/text_layout.h"
#include "printwell/thread_file_cache.h"

namespace printwell {
namespace {

std::atomic<int> liveDocuments{0};

// The engine's page model of the handed-back pages, checked against the
// definition they are drawn with: a definition changed while the run went
// on may no longer have a section a report printed.
std::vector<Page> PagesOf(tallyleaf::platform::ReportPages handed, const Definition& definition) {
    std::vector<Page> pages(handed.pages.size());
    for (std::size_t p = 0; p < handed.pages.size(); ++p) {
        for (auto& print : handed.pages[p]) {
            if (print.section >= definition.sections.size())
                Raise(errors::kOutputFailed,
                      fmt::format("The report definition {} has changed while the run went on: it has no "
                                  "section {} any more. Run the report again.",
                                  definition.path, print.section + 1));
            pages[p].sections.push_back({print.section, print.top, print.height, std::move(print.texts)});
        }
    }
    return pages;
}

class PdfReportDocument final : public tallyleaf::engines::ReportDocument {
public:
    PdfReportDocument() { ++liveDocuments; }
    ~PdfReportDocument() override {
        // Before the definition and boxes it may draw with.
        writer_.reset();
        --liveDocuments;
    }

    void Open(const std::string& path, const std::string& title) override {
        if (writer_) Raise(errors::kBadArgument, "Open: the document is open already. Make a new one.");
        tallyleaf::platform::ReportDestination destination;
        destination.output = tallyleaf::platform::ReportOutput::PdfFile;
        destination.path = path;
        const OutputSettings settings = ReadOutputSettings(destination);
        if (!settings.problem.empty()) Raise(errors::kBadSetting, settings.problem + ".");
        sync_ = settings.syncPdf;
        writer_ = std::make_unique<PdfFileWriter>(path, PdfDocumentInfo{title, settings.sourceDateEpoch});
    }

    void AddReport(tallyleaf::platform::ReportPages pages, const std::string& bookmark) override {
        RequireOpen("AddReport");
        UseDefinition(pages.definitionPath);
        const std::vector<Page> drawn = PagesOf(std::move(pages), *definition_);
        writer_->Add(*renderer_, drawn, bookmark);
    }

    std::size_t PageCount() const override { return writer_ ? writer_->PageCount() : 0; }

    void Commit() override {
        RequireOpen("Commit");
        writer_->Commit(sync_);
        writer_.reset();
    }

private:
    void RequireOpen(const char* what) const {
        if (!writer_)
            Raise(errors::kBadArgument, fmt::format("{} needs an open document. Call Open first.", what));
    }

    // The definition of `path` as this thread loads it; a renderer of its
    // own for each one, since its pictures are kept by the renderer.
    void UseDefinition(const std::string& path) {
        auto definition = ThreadFileCache<std::shared_ptr<const Definition>>::Get(
            path, [&] { return std::make_shared<const Definition>(ParseDefinitionFile(path)); });
        if (definition == definition_) return;
        auto boxes = DefinitionTextBoxes::ForThread(definition, ThreadTextContext());
        renderer_ = std::make_unique<Renderer>(*definition, *boxes);
        boxes_ = std::move(boxes);
        definition_ = std::move(definition);
    }

    bool sync_ = true;
    std::shared_ptr<const Definition> definition_;
    std::shared_ptr<DefinitionTextBoxes> boxes_;
    std::unique_ptr<Renderer> renderer_;
    std::unique_ptr<PdfFileWriter> writer_;
};

}  // namespace

std::shared_ptr<tallyleaf::engines::ReportDocument> CreateReportDocument() {
    return std::make_shared<PdfReportDocument>();
}

int LiveReportDocumentCount() { return liveDocuments.load(); }

}  // namespace printwell
