#pragma once
// Per-connection state of an output, in order of first appearance, with a bound on the number of
// connections so that a hostile capture cannot make it grow without end. Rows already written
// stay: a connection that finds the table full is left out, and counted so the output can say so.

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "link/att_extractor.h"
#include "link/connection_key.h"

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
        if (entries_.size() >= max_entries_) {
            if (left_out_.size() < max_entries_) left_out_.insert(key);
            return nullptr;
        }
        index_.emplace(key, entries_.size());
        Entry& entry = entries_.emplace_back();
        entry.controller = place.controller;
        entry.connection = place.connection;
        return &entry;
    }

    const std::vector<Entry>& entries() const { return entries_; }
    // Connections left out once the table was full, counted up to as many as it holds.
    size_t left_out() const { return left_out_.size(); }
    bool left_out_counted_in_full() const { return left_out_.size() < max_entries_; }

private:
    size_t max_entries_;
    std::unordered_set<ConnectionKey, ConnectionKeyHash> left_out_;
    std::unordered_map<ConnectionKey, size_t, ConnectionKeyHash> index_;
    std::vector<Entry> entries_;
};

}  // namespace zris::capture
