// A small property database for a test: the host's schema from
// samples/property-schema.sql plus the rows the test writes in SQL.
#pragma once

#include <sqlite3.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "platform/conversions.h"

namespace tallyleaf::testing {

class FixtureDatabase {
public:
    explicit FixtureDatabase(std::string path) : path_(std::move(path)) {
        sqlite3* raw = nullptr;
        if (sqlite3_open(path_.c_str(), &raw) != SQLITE_OK)
            throw std::runtime_error("cannot create " + path_);
        db_.reset(raw);
        // A fixture needs no durability: without a flush per statement its
        // set-up does not wait for the disk when other programs write a lot.
        Exec("pragma synchronous = off; pragma journal_mode = memory");
        std::ifstream schema(std::string(TALLYLEAF_SOURCE_DIR) + "/samples/property-schema.sql");
        std::stringstream text;
        text << schema.rdbuf();
        if (text.str().empty()) throw std::runtime_error("samples/property-schema.sql is missing");
        Exec(text.str());
    }

    void Exec(const std::string& sql) {
        char* message = nullptr;
        if (sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            std::string error = message ? message : "unknown error";
            sqlite3_free(message);
            throw std::runtime_error("fixture SQL failed: " + error + "\n" + sql);
        }
    }

    const std::string& path() const { return path_; }

    // The stored form of a date: its OLE Automation number, as SQL text.
    static std::string Day(int year, int month, int day, int hour = 0, int minute = 0) {
        std::ostringstream s;
        s.precision(17);
        s << platform::FromCivil(year, month, day, hour, minute).value;
        return s.str();
    }

private:
    struct Closer {
        void operator()(sqlite3* db) const { sqlite3_close(db); }
    };
    std::string path_;
    std::unique_ptr<sqlite3, Closer> db_;
};

}  // namespace tallyleaf::testing
