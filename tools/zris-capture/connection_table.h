#pragma once
// Per-connection state of an output, in order of first appearance, with a bound on the number of
// connections so that a hostile capture cannot make it grow without end.

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "att_extractor.h"
#include "connection_key.h"

namespace zris::capture {

template <class Entry>  // Entry has members controller and connection
class ConnectionTable {
public:
    explicit ConnectionTable(size_t max_entries) : max_entries_(max_entries) {}

    // The entry of the place's connection, made on first sight; null once the table is full.
    Entry* find_or_add(const LinkPlace& place) {
        ConnectionKey key = place.connection_key();
        auto found = index_.find(key);
        if (found != index_.end()) return &entries_[found->second];
        if (entries_.size() >= max_entries_) return nullptr;
        index_.emplace(key, entries_.size());
        Entry& entry = entries_.emplace_back();
        entry.controller = place.controller;
        entry.connection = place.connection;
        return &entry;
    }

    const std::vector<Entry>& entries() const { return entries_; }

private:
    size_t max_entries_;
    std::unordered_map<ConnectionKey, size_t, ConnectionKeyHash> index_;
    std::vector<Entry> entries_;
};

}  // namespace zris::capture
