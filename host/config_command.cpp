// tallyleaf config: the settings the component reads, asked of the
// component itself (its HostTools class): each one's value, the store and
// file it came from, and why this user's runs read that store; and a setting
// written or removed where the component will read it.
#include <fmt/format.h>

#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "component/host_tools_interface.h"
#include "host/commands.h"
#include "host/error_text.h"
#include "host/exit_status.h"
#include "host/message_boxes.h"
#include "host/self_registration.h"
#include "host/usage_error.h"
#include "platform/activation.h"
#include "platform/ascii_case.h"
#include "platform/error.h"
#include "platform/message_box.h"

namespace tallyleaf::host {
namespace {

using component::SettingReport;

// Implements the config command's three verbs, show, set and unset, on top of the component's own
// settings object, so that values are read and changed where the component itself looks. Each verb
// obtains the object from Tools, which installs the message box handler and ensures the
// registrations before it creates anything by ProgID. Set and Unset first pass the typed names
// through KnownName, then print the setting as the component reports it after the change. Guard
// wraps every verb and turns its errors into a message and an exit status.
std::shared_ptr<component::HostTools> Tools() {
    platform::SetMessageBoxHandler(ShowMessageBox);
    EnsureShippedLibrariesRegistered();
    return platform::CreateObjectAs<component::HostTools>(component::kHostToolsProgId);
}

// "Settings/apppath = /srv/property" and where it came from.
void WriteSetting(std::ostream& out, const SettingReport& s) {
    out << s.section << "/" << s.key << " = " << s.value << "\n";
    // Tested first because a default came from no store: file and keyPath then tell where a value
    // would be kept, not where this one was found.
    if (s.isDefault)
        out << "  the default: no store holds it (it would be in " << s.file << ", " << s.keyPath << ")\n";
    else if (s.store == "virtual store")
        out << "  from this user's virtual store: " << s.file << ", " << s.keyPath << "\n";
    else
        out << "  from the " << s.store << " store: " << s.file << ", " << s.keyPath << "\n";
}

int Show() {
    const std::vector<SettingReport> settings = Tools()->Settings();
    // The store and the reason are taken from the first setting and stand for the whole list, so
    // an empty list has no such line.
    if (!settings.empty())
        std::cout << "Settings are read from the " << settings.front().readFrom
                  << " store: " << settings.front().reason << ".\n\n";
    for (const auto& setting : settings) WriteSetting(std::cout, setting);
    return exit_status::kDone;
}

// The component's own spelling of a setting it reads; UsageError listing
// them for any other.
std::pair<std::string, std::string> KnownName(component::HostTools& tools, const std::string& section,
                                              const std::string& key) {
    std::string names;
    // The names are gathered while searching, so the list is complete by the time the loop ends
    // without a match and the error needs it. A match returns the component's spelling: typing
    // "settings APPPATH" yields Settings and apppath when the component lists them so.
    for (const auto& s : tools.Settings()) {
        if (platform::EqualsIgnoringAsciiCase(s.section, section) &&
            platform::EqualsIgnoringAsciiCase(s.key, key))
            return {s.section, s.key};
        names += (names.empty() ? "" : ", ") + s.section + " " + s.key;
    }
    throw UsageError(fmt::format("the component reads no setting {} {}; it reads {}", section, key, names));
}

// The component refuses a value a setting cannot take with error 5: the
// command line's, so a usage error.
SettingReport Changed(const std::function<SettingReport()>& change) {
    try {
        return change();
    } catch (const platform::Error& e) {
        // Only this error number blames the command line; any other is rethrown unchanged and
        // reaches Guard as a run-time error with a different exit status.
        if (e.number() == platform::errors::kInvalidProcedureCall) throw UsageError(e.description());
        throw;
    }
}

int Set(const std::string& section, const std::string& key, const std::string& value) {
    auto tools = Tools();
    const auto known = KnownName(*tools, section, key);
    const SettingReport now = Changed([&] { return tools->SetSetting(known.first, known.second, value); });
    WriteSetting(std::cout, now);
    return exit_status::kDone;
}

// Takes no value that could be refused, so the call goes without Changed, and an error from the
// component is reported by Guard as an ordinary error.
int Unset(const std::string& section, const std::string& key) {
    auto tools = Tools();
    const auto [knownSection, knownKey] = KnownName(*tools, section, key);
    const SettingReport now = tools->UnsetSetting(knownSection, knownKey);
    WriteSetting(std::cout, now);
    return exit_status::kDone;
}

// Runs one verb with the command's exit status and messages.
void Guard(int& exitCode, const std::function<int()>& verb) {
    try {
        exitCode = verb();
    } catch (const UsageError& e) {
        std::cerr << "tallyleaf config: " << e.Sentence() << "\n";
        exitCode = exit_status::kUsage;
    } catch (const platform::Error& e) {
        PrintErrorLine(e);
        exitCode = exit_status::kError;
    }
}

}  // namespace

void AddConfigCommand(CLI::App& app, int& exitCode) {
    CLI::App* config = app.add_subcommand(
        "config", "Show the settings the component reads and where each comes from, or set or unset one");
    // Exactly one verb must follow, so a bare "config" is a parse error and no callback runs.
    config->require_subcommand(1);
    // This list of settings is fixed text, unlike the one in KnownName's error, which comes from
    // the component; a setting added there has to be added here by hand.
    config->footer(
        "Examples:\n"
        "  tallyleaf config show\n"
        "  tallyleaf config set Settings apppath /srv/property\n"
        "  tallyleaf config set Settings Networkable 1\n"
        "  tallyleaf config set Settings DatabaseLocation /mnt/share/property.mdb\n"
        "  tallyleaf config set Configure ReportLogo /srv/property/logo.png\n"
        "  tallyleaf config unset Settings DatabaseLocation\n\n"
        "The component reads Settings/apppath, Settings/Networkable, Settings/DatabaseLocation and\n"
        "Configure/ReportLogo, from the machine-wide key HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillbrook when it\n"
        "can be written (by this user, or in this user's virtual store), else from the per-user store.\n"
        "set and unset change the store the component reads.");
    config->add_subcommand("show", "List every setting the component reads: value, store, file, and why")
        ->callback([&exitCode] { Guard(exitCode, Show); });
    // The option stores into this vector during parsing, after this function has returned, so it
    // cannot be a local. The callback's copy of the pointer keeps it alive. exitCode is captured
    // by reference and must likewise outlive the parse.
    auto setArgs = std::make_shared<std::vector<std::string>>();
    CLI::App* set = config->add_subcommand("set", "Write a setting where the component reads it");
    set->add_option("SECTION KEY VALUE", *setArgs, "The setting's section, key and value")
        ->expected(3)
        ->required();
    set->callback([setArgs, &exitCode] {
        Guard(exitCode, [&] { return Set((*setArgs)[0], (*setArgs)[1], (*setArgs)[2]); });
    });
    auto unsetArgs = std::make_shared<std::vector<std::string>>();
    CLI::App* unset = config->add_subcommand("unset", "Remove a setting from the store the component reads");
    unset->add_option("SECTION KEY", *unsetArgs, "The setting's section and key")->expected(2)->required();
    unset->callback(
        [unsetArgs, &exitCode] { Guard(exitCode, [&] { return Unset((*unsetArgs)[0], (*unsetArgs)[1]); }); });
}

}  // namespace tallyleaf::host
