// The report engine as the component uses it: the Report object created by
// ProgID "Printwell.Report", its sections and fields, and the
// PrintToPrinterButton event. Members are in the engine's interface order.
// Every failing call throws platform::Error.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/variant.h"

namespace tallyleaf::engines {

inline constexpr const char* kReportProgId = "Printwell.Report";

// Output modes with a fixed meaning for the component.
inline constexpr std::int32_t kOutputPrinter = 2;
inline bool IsEmailOutputMode(std::int32_t mode) { return mode >= 6 && mode <= 8; }

class ReportField {
public:
    virtual ~ReportField() = default;
    // What the field prints at its section's next print.
    virtual void SetText(const std::string& text) = 0;
};

class ReportSection {
public:
    virtual ~ReportSection() = default;
    // The section's name as the definition spells it.
    virtual std::string Name() const = 0;
    // Empties the texts of all its fields.
    virtual void Clear() = 0;
    // The named field (looked up without regard to case).
    virtual std::shared_ptr<ReportField> GetField(const platform::Variant& name) = 0;
};

// The event interface a client connects to receive the engine's events.
class ReportEvents {
public:
    virtual ~ReportEvents() = default;
    // Raised when the user asks the preview to print.
    virtual void PrintToPrinterButton() = 0;
};

class Report : public platform::Object {
public:
    virtual bool Cancelled() const = 0;
    virtual void SetCancelled(bool cancelled) = 0;
    virtual platform::Variant LoadDefinition(const std::string& path) = 0;
    virtual std::shared_ptr<ReportSection> GetSection(const platform::Variant& name) = 0;
    virtual std::int32_t OutputMode() const = 0;
    virtual void SetOutputMode(std::int32_t mode) = 0;
    virtual void PrintSection(const std::string& name) = 0;
    virtual void EndReport() = 0;
    // `text` becomes the leading part that fits `field`, `rest` the remainder
    // ("" once everything fits).
    virtual void FitText(ReportField& field, std::string& text, std::string& rest) = 0;
    virtual bool Finished() const = 0;
    virtual void SetEmailSubject(const std::string& subject) = 0;
    virtual void SetEmailAddress(const std::string& address) = 0;

    // Event connection (the connection point): the engine keeps a weak
    // reference to one sink and calls it for each event. Advise replaces any
    // earlier sink; Unadvise drops it.
    virtual void Advise(std::weak_ptr<ReportEvents> sink) = 0;
    virtual void Unadvise() = 0;
};

}  // namespace tallyleaf::engines
