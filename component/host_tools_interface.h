// HostTools: what the component offers the tallyleaf command's own tools
// beside the report class, through the same activation (ProgID
// "Tallyleaf.HostTools"), so they see the database and the settings exactly
// as the component's reports do: the tenancies of the database, read
// through the component's own data access on the calling thread's shared
// database, and the settings the component reads, where each comes from and
// why, written and removed where the component reads them. clsReport keeps
// its one interface; this is a class of its own in the same library, on the
// Linux build only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/activation.h"
#include "platform/variant.h"

namespace tallyleaf::component {

inline constexpr const char* kHostToolsProgId = "Tallyleaf.HostTools";

struct TenancyFilter {
    // Only tenancies running on this day: started on or before it, and not
    // ended (the zero date or Null) or ended on or after it.
    std::optional<platform::Date> activeOn;
    // Only the tenancy of this code (the database compares it as it
    // compares codes, without regard to case).
    std::optional<std::string> code;
};

// One row of the tenancy table, Null texts as "".
struct TenancyRow {
    std::string code;  // "reference"
    std::string name;
    std::string property;       // "property code"
    platform::Variant started;  // "when started": a date, or Null
    platform::Variant ended;    // "when ended": a date (the zero date while it runs), or Null
    std::string email;
};

// One setting the component reads, as this thread reads it.
struct SettingReport {
    std::string section, key;  // as the component names them ("Settings", "apppath")
    std::string value;         // what the component reads (the default when no store holds it)
    bool isDefault = true;     // no store holds it
    std::string store;         // "machine-wide", "virtual store", "per-user" or "default"
    std::string readFrom;      // the store this thread reads: "machine-wide" or "per-user"
    std::string file;          // the file it came from, or would be written to
    std::string keyPath;       // the key with its root
    std::string reason;        // why this thread reads the store it reads
};

class HostTools : public platform::Object {
public:
    // Every setting the component reads: Settings/apppath, Networkable and
    // DatabaseLocation, Configure/ReportLogo, in that order.
    virtual std::vector<SettingReport> Settings() = 0;

    // Writes a setting (as text) where the component reads it: the
    // machine-wide key when this thread reads that one (a user who cannot
    // write the machine file writes into the virtual store), the per-user
    // store otherwise. Gives the setting as it now reads. Error 5 for a
    // setting the component does not read (the message lists those it reads),
    // error 75 when the store cannot be written.
    virtual SettingReport SetSetting(const std::string& section, const std::string& key,
                                     const std::string& value) = 0;

    // Removes a setting from the store the component reads; gives it as it
    // now reads (the default, or the machine-wide value where the user's own
    // one was removed). Removing a setting no store holds does nothing. Error
    // 75 when the value cannot be removed (a machine-wide value a user may
    // not change).
    virtual SettingReport UnsetSetting(const std::string& section, const std::string& key) = 0;

    // The tenancies `filter` keeps, by code. Throws platform::Error 75 when
    // the database cannot be opened or the query fails, after the data access
    // has shown why in its message boxes.
    virtual std::vector<TenancyRow> ListTenancies(const TenancyFilter& filter) = 0;
};

}  // namespace tallyleaf::component
