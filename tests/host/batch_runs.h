// What the tests of whole batch runs share: the files a run leaves in a
// folder, whether a trace is complete, many small tenancies at once, and the
// sign that a batch is at work.
#pragma once

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "support/fixture_database.h"

namespace tallyleaf::testing {

// The names of the files in a folder, hidden ones included.
inline std::set<std::string> FilesIn(const std::filesystem::path& folder) {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.insert(entry.path().filename().string());
    return names;
}

// A trace is complete when every line is JSON and the last one ends the report.
inline bool CompleteTrace(const std::string& text) {
    std::istringstream lines(text);
    nlohmann::json last;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) continue;
        last = nlohmann::json::parse(line, nullptr, false);
        if (last.is_discarded()) return false;
    }
    return last.is_object() && last["event"] == "end";
}

// `count` tenancies of property P1, T00001 on, each with one monthly period
// in January 2026 and no receipt.
inline void AddOnePeriodTenants(FixtureDatabase& db, int count) {
    const std::string n = std::to_string(count);
    db.Exec("with recursive n(i) as (select 1 union all select i + 1 from n where i < " + n +
            ") insert into tenancy (reference, [property code], name, [when started], [when ended]) "
            "select printf('T%05d', i), 'P1', 'Tenant ' || i, " +
            FixtureDatabase::Day(2026, 1, 1) +
            ", 0 from n;"
            "with recursive n(i) as (select 1 union all select i + 1 from n where i < " +
            n +
            ") insert into rent_periods (tenant_code, period_from, period_to, rent_due) "
            "select printf('T%05d', i), " +
            FixtureDatabase::Day(2026, 1, 1) + ", " + FixtureDatabase::Day(2026, 1, 31) + ", 100 from n;");
}

// Whether a batch writing into `folder` is at work on its reports: a file in
// one of its workers' staging folders, or one already given its name. A
// worker starts only once the batch takes its stop signals, and its file is
// staged at once, while the name may wait long for the group's flush of the
// whole file system (syncfs) when other programs are writing a lot.
inline bool BatchIsAtWork(const std::filesystem::path& folder) {
    for (const auto& name : FilesIn(folder)) {
        if (name.starts_with(".tallyleaf-staging-")) {
            if (!FilesIn(folder / name).empty()) return true;
        } else if (name.ends_with(".jsonl") || name.ends_with(".pdf")) {
            return true;
        }
    }
    return false;
}

// Waits, up to four minutes, until a batch writing into `folder` is at work
// on its reports; whether it came to be.
inline bool WaitUntilBatchIsAtWork(const std::filesystem::path& folder) {
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(4);
         std::chrono::steady_clock::now() < deadline;) {
        if (BatchIsAtWork(folder)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

}  // namespace tallyleaf::testing
