#pragma once
// Per-connection tables that are bounded yet never fill for good: a capture that never ends its
// connections (lost disconnections, a log started mid-way, noise) must not keep later ones out,
// so a full table makes room by dropping the entry touched least recently. Touches are counted
// in packets, not capture time, which a hostile file can wind back.

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace zris::capture {

// The entry of `key` in `table` (a map whose values have a `last_touched` count), made on first
// sight and marked as touched at `now`. A full table first drops the entry touched least
// recently, shown to `drop(key, value)` before it goes.
template <class Table, class Drop>
typename Table::iterator touch_entry(Table& table, const typename Table::key_type& key, size_t max_entries, uint64_t now,
                                     const Drop& drop) {
    auto found = table.find(key);
    if (found == table.end()) {
        if (!table.empty() && table.size() >= max_entries) {
            auto oldest = std::min_element(table.begin(), table.end(), [](const auto& a, const auto& b) {
                return a.second.last_touched < b.second.last_touched;
            });
            drop(oldest->first, oldest->second);
            table.erase(oldest);
        }
        found = table.emplace(key, typename Table::mapped_type{}).first;
    }
    found->second.last_touched = now;
    return found;
}

}  // namespace zris::capture
