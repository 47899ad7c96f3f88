#pragma once
// A map keyed by owned strings that can be searched with a string_view, so a lookup allocates
// nothing; only inserting a new key copies it.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zris {

struct StringHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

template <class Value>
using StringMap = std::unordered_map<std::string, Value, StringHash, std::equal_to<>>;

}  // namespace zris

namespace zris {

// A StringMap that remembers the entry found last: a caller that asks for the same key many times
// in a row compares the key instead of hashing it. Entries stay put until erased. The owner
// serialises access.
template <class Value>
class LastUsedStringMap {
public:
    // The key's entry, or null when it has none.
    Value* find(std::string_view key) {
        if (last_ != nullptr && same_text(last_->first, key)) [[likely]]
            return &last_->second;
        return find_other(key);
    }

    // The key's entry, created from `Value{}` on first use.
    Value& find_or_create(std::string_view key) {
        if (Value* value = find(key)) return *value;
        auto created = map_.emplace(std::string(key), Value{}).first;
        last_ = &*created;
        return created->second;
    }

    void erase(std::string_view key) {
        auto found = map_.find(key);
        if (found == map_.end()) return;
        if (last_ == &*found) last_ = nullptr;
        map_.erase(found);
    }

private:
    [[gnu::noinline]] Value* find_other(std::string_view key) {
        auto found = map_.find(key);
        if (found == map_.end()) return nullptr;
        last_ = &*found;
        return &found->second;
    }

    // Ids are short: two overlapping word compares cover 8 to 16 bytes without a library call.
    static bool same_text(std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return false;
        if (a.size() < 8 || a.size() > 16) return a == b;
        return word_at(a, 0) == word_at(b, 0) && word_at(a, a.size() - 8) == word_at(b, b.size() - 8);
    }
    static uint64_t word_at(std::string_view text, size_t at) {
        uint64_t word;
        std::memcpy(&word, text.data() + at, 8);
        return word;
    }

    StringMap<Value> map_;
    typename StringMap<Value>::value_type* last_ = nullptr;
};

}  // namespace zris
