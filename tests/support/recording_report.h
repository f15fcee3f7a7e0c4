// A report engine that records every call the component makes, for tests
// where the order of calls matters. Sections and fields are created on first
// use (any name), except those listed as unknown, which fail like a
// definition that lacks them.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engines/report.h"
#include "platform/conversions.h"
#include "platform/error.h"

namespace tallyleaf::testing {

// Stands in for engines::Report by appending a text line to one shared log, calls, and keeping
// just enough state to answer the component. GetSection hands out sections that refer back to the
// report, so texts set through their fields land in the same log, in order with the report's own
// calls. PrintSection then takes a snapshot of the section's texts, which later Clear or SetText
// calls leave as it was. A test presets the public members to steer the answers, runs the
// component, and reads the log and snapshots afterwards. Sections and fields hold plain
// references, so none may be used once the report is gone.
class RecordingReport : public engines::Report {
public:
    struct Printed {
        std::string section;
        std::map<std::string, std::string> fields;  // the non-empty texts
    };

    // Every call, in order, e.g. "GetSection(detail)", "Clear(detail)",
    // "SetText(detail.From=01/01/2026)", "Name(detail)", "PrintSection(detail)".
    std::vector<std::string> calls;
    std::vector<Printed> printed;
    std::set<std::string> unknownSections;
    // FitText places at most this many characters (0: nothing at all).
    std::size_t fitCharacters = 1000;
    // Called at EndReport (a test may set Finished, raise events, ...).
    std::function<void(RecordingReport&)> onEndReport;
    // Finished turns true after this many reads answered false.
    int finishedAfterReads = 0;
    // Setting these members directly leaves no entry in calls, unlike going through the setters,
    // so a test can prepare a state without disturbing the log.
    bool cancelled = false;
    std::int32_t outputMode = 3;
    std::string emailAddress, emailSubject;
    std::weak_ptr<engines::ReportEvents> sink;

    // Counts entries equal to the whole text, arguments included: "Clear" does not match
    // "Clear(detail)".
    std::size_t Count(const std::string& call) const {
        std::size_t n = 0;
        for (const auto& c : calls) n += c == call;
        return n;
    }
    std::vector<Printed> PrintedSections(const std::string& name) const {
        std::vector<Printed> out;
        for (const auto& p : printed)
            if (p.section == name) out.push_back(p);
        return out;
    }
    void RaisePrintToPrinterButton() {
        // The lock keeps the receiver alive during the call; with no receiver, or one already
        // destroyed, nothing happens.
        if (auto s = sink.lock()) s->PrintToPrinterButton();
    }

    bool Cancelled() const override {
        const_cast<RecordingReport*>(this)->calls.push_back("Cancelled");
        return cancelled;
    }
    void SetCancelled(bool value) override {
        calls.push_back(std::string("SetCancelled(") + (value ? "true" : "false") + ")");
        cancelled = value;
    }
    platform::Variant LoadDefinition(const std::string& path) override {
        calls.push_back("LoadDefinition(" + path + ")");
        return {};
    }
    std::shared_ptr<engines::ReportSection> GetSection(const platform::Variant& name) override {
        std::string key = platform::ToText(name);
        calls.push_back("GetSection(" + key + ")");
        // Logged before this check, so a failed lookup still shows in calls. The match is on exact
        // spelling, whereas sections_ ignores case.
        if (unknownSections.count(key))
            throw platform::Error(20010, "Printwell Report Engine", "No section '" + key + "'");
        auto& section = sections_[Lower(key)];
        // The section keeps the spelling of its first lookup: after "Detail", a lookup of "detail"
        // returns the same section, whose entries still say "Detail".
        if (!section) section = std::make_shared<Section>(*this, key);
        return section;
    }
    std::int32_t OutputMode() const override {
        const_cast<RecordingReport*>(this)->calls.push_back("OutputMode");
        return outputMode;
    }
    void SetOutputMode(std::int32_t mode) override {
        calls.push_back("SetOutputMode(" + std::to_string(mode) + ")");
        outputMode = mode;
    }
    void PrintSection(const std::string& name) override {
        calls.push_back("PrintSection(" + name + ")");
        Printed p{name, {}};
        // A lookup that creates nothing: printing a section never fetched records a snapshot
        // without fields. Texts stay in place, so printing twice without Clear records them twice.
        auto it = sections_.find(Lower(name));
        if (it != sections_.end())
            for (const auto& [field, text] : it->second->texts)
                if (!text.empty()) p.fields[field] = text;
        printed.push_back(std::move(p));
    }
    void EndReport() override {
        calls.push_back("EndReport");
        // Runs after the entry is logged, so calls the callback makes follow "EndReport". An empty
        // std::function would throw if called.
        if (onEndReport) onEndReport(*this);
    }
    void FitText(engines::ReportField& field, std::string& text, std::string& rest) override {
        calls.push_back("FitText(" + text + ")");
        (void)field;
        std::size_t n = std::min(fitCharacters, text.size());
        // The rest must be taken before text is shortened, or it would be lost. With fitCharacters
        // 3, "abcde" leaves "abc" in text and "de" in rest.
        rest = text.substr(n);
        text = text.substr(0, n);
    }
    bool Finished() const override {
        auto* self = const_cast<RecordingReport*>(this);
        self->calls.push_back("Finished");
        // Counts down per read: with 2, the answers are false, false, then true from there on.
        if (self->finishedAfterReads > 0) {
            --self->finishedAfterReads;
            return false;
        }
        return true;
    }
    void SetEmailSubject(const std::string& subject) override {
        calls.push_back("SetEmailSubject(" + subject + ")");
        emailSubject = subject;
    }
    void SetEmailAddress(const std::string& address) override {
        calls.push_back("SetEmailAddress(" + address + ")");
        emailAddress = address;
    }
    void Advise(std::weak_ptr<engines::ReportEvents> s) override { sink = std::move(s); }
    void Unadvise() override { sink.reset(); }

private:
    static std::string Lower(std::string s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }

    // Declared ahead because Field holds a reference to its Section.
    struct Section;
    struct Field : engines::ReportField {
        Field(Section& s, std::string n) : section(s), name(std::move(n)) {}
        void SetText(const std::string& text) override {
            section.report.calls.push_back("SetText(" + section.name + "." + name + "=" + text + ")");
            section.texts[name] = text;
        }
        Section& section;
        std::string name;
    };
    struct Section : engines::ReportSection {
        Section(RecordingReport& r, std::string n) : report(r), name(std::move(n)) {}
        std::string Name() const override {
            report.calls.push_back("Name(" + name + ")");
            return name;
        }
        void Clear() override {
            report.calls.push_back("Clear(" + name + ")");
            // Empties the texts but keeps their keys; PrintSection skips empty ones.
            for (auto& [field, text] : texts) text.clear();
        }
        std::shared_ptr<engines::ReportField> GetField(const platform::Variant& fieldName) override {
            std::string key = platform::ToText(fieldName);
            // Field names are case-sensitive here, and fetching a field is not logged; only
            // setting its text is.
            auto& field = fields[key];
            if (!field) field = std::make_shared<Field>(*this, key);
            return field;
        }
        RecordingReport& report;
        std::string name;
        std::map<std::string, std::string> texts;
        std::map<std::string, std::shared_ptr<Field>> fields;
    };

    std::map<std::string, std::shared_ptr<Section>> sections_;
};

}  // namespace tallyleaf::testing
