// _clsReport: the component's face to the host, the seven methods of its
// interface in their order. A failing method throws platform::Error, which
// carries the number, source and description the host receives (and the
// HRESULT 0x800A0000 + number).
#pragma once

#include <string>

#include "platform/activation.h"
#include "platform/variant.h"

namespace tallyleaf::component {

inline constexpr const char* kClsReportProgId = "Tallyleaf.clsReport";

class _clsReport : public platform::Object {
public:
    virtual void PrintReport(const std::string& ReportFilename) = 0;  // DISPID 0x60030000
    virtual void SetParam(const std::string& ParamName,
                          const platform::Variant& ParamValue) = 0;  // 0x60030001
    virtual std::string ReportLogoFilename() = 0;                    // 0x60030006
    virtual std::string NumberFormatWithComma() = 0;                 // 0x60030007
    virtual std::string ExtraChargesGroups() = 0;                    // 0x60030008
    virtual void PrintMemoField(const std::string& sMemo, const std::string& sSection,
                                const std::string& sField) = 0;   // 0x6003000A
    virtual bool UseParameter(const std::string& ParamName) = 0;  // 0x6003000B
};

}  // namespace tallyleaf::component
