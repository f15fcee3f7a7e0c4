// The sample property database: a deterministic, realistic database on the
// host's schema, for trying the rent summary and for measuring it. The same
// options and seed always give the same file.
#pragma once

#include <cstdint>
#include <string>

namespace tallyleaf::host {

struct SampleDatabaseOptions {
    int tenants = 50;
    int years = 3;  // the tenancies lie in the years up to 31 December 2026
    std::uint64_t seed = 1;
};

struct SampleDatabaseCounts {
    int tenants = 0;
    int properties = 0;
    int rentPeriods = 0;
    int receipts = 0;      // revenues rows, rent and extra charges
    int extraCharges = 0;  // split_charges rows
    int chargeLines = 0;   // rent_periods_charges rows
    int glCodes = 0;
};

// Writes the database into the SQLite file `path`, which must be new and
// empty (the caller makes it and renames it into place). Throws
// platform::Error when SQLite fails.
SampleDatabaseCounts WriteSampleDatabase(const std::string& path, const SampleDatabaseOptions& options);

}  // namespace tallyleaf::host
