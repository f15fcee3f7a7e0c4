// PrintMemoField: FitText, set, print, clear, until the text is placed.
#include "component/memo_printing.h"

#include "platform/error.h"

namespace tallyleaf::component {

void PrintMemoField(engines::Report* report, const std::string& sMemo, const std::string& sSection,
                    const std::string& sField) {
    if (sMemo.empty()) return;
    if (!report)
        throw platform::Error::Runtime(platform::errors::kObjectNotSet,
                                       "Object variable or With block variable not set: no report has been "
                                       "started on this instance. Call PrintReport first.");
    auto section = report->GetSection(platform::Variant(sSection));
    std::string sText = sMemo;
    std::string sRest;
    while (!sText.empty()) {
        auto field = section->GetField(platform::Variant(sField));
        report->FitText(*field, sText, sRest);
        // A field that takes nothing would never shrink the rest.
        if (sText.empty()) break;
        field->SetText(sText);
        sText = sRest;
        report->PrintSection(section->Name());
        section->Clear();
    }
}

}  // namespace tallyleaf::component
