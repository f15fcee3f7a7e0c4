// The prepared statements of one connection, kept by their text so that a
// query run again (with other values bound) is not prepared again.
//
// A statement is taken out while it runs and given back after, so two
// record sets never step the same one. The least recently used go first
// when more than `capacity` are kept.
#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <unordered_map>
#include <utility>

#include "jetdb/sqlite_handles.h"

namespace jetdb {

class StatementCache {
public:
    explicit StatementCache(std::size_t capacity = 32) : capacity_(capacity) {}

    // The statement prepared from `sql`, out of the cache; null if none.
    StatementHandle Take(const std::string& sql);
    // Keeps `statement` (reset, its parameters cleared) for the next Take.
    void Give(const std::string& sql, StatementHandle statement);

private:
    using Entry = std::pair<std::string, StatementHandle>;
    std::size_t capacity_;
    std::list<Entry> entries_;  // most recently given first
    std::unordered_map<std::string, std::list<Entry>::iterator> index_;
};

}  // namespace jetdb
