/*
 * Keeps idle prepared statements in a list, newest first, with a map from SQL text to list
 * position. Take and Give change both together, so no map entry points at an erased list node.
 */
#include "jetdb/statement_cache.h"

namespace jetdb {

StatementHandle StatementCache::Take(const std::string& sql) {
    auto found = index_.find(sql);
    if (found == index_.end()) return nullptr;
    StatementHandle statement = std::move(found->second->second);
    entries_.erase(found->second);
    index_.erase(found);
    return statement;
}

void StatementCache::Give(const std::string& sql, StatementHandle statement) {
    if (!statement || capacity_ == 0) return;
    sqlite3_reset(statement.get());
    sqlite3_clear_bindings(statement.get());
    if (auto found = index_.find(sql); found != index_.end()) {
        // Another record set ran the same text meanwhile: keep one.
        entries_.erase(found->second);
        index_.erase(found);
    }
    entries_.emplace_front(sql, std::move(statement));
    index_.emplace(sql, entries_.begin());
    while (entries_.size() > capacity_) {
        // The key lives inside the last entry, so the map is updated before that entry is
        // destroyed.
        index_.erase(entries_.back().first);
        entries_.pop_back();
    }
}

}  // namespace jetdb
