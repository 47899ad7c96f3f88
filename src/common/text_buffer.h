#pragma once
// A growable run of characters for texts written in place: a writer reserves room ahead, writes
// into it and then marks where the text ends.

#include <cstddef>
#include <cstring>
#include <string_view>

#include "common/growable_array.h"

namespace zris {

class TextBuffer {
public:
    const char* data() const { return chars_.data(); }
    size_t size() const { return chars_.size(); }
    bool empty() const { return chars_.size() == 0; }
    std::string_view view() const { return {chars_.data(), chars_.size()}; }
    char back() const { return chars_.data()[chars_.size() - 1]; }

    // At least `len` writable bytes at the end of the text, valid until the buffer next grows. What
    // is written there joins the text with end_at().
    char* room(size_t len) { return chars_.room(len); }
    // The end of the room last returned.
    char* room_end() { return chars_.data() + chars_.capacity(); }
    // The text now ends at `end`, a pointer into the room last returned.
    void end_at(const char* end) { chars_.set_size(static_cast<size_t>(end - chars_.data())); }

    void append(std::string_view text) {
        char* at = room(text.size());
        if (!text.empty()) std::memcpy(at, text.data(), text.size());
        chars_.set_size(chars_.size() + text.size());
    }
    void push_back(char c) {
        *room(1) = c;
        chars_.set_size(chars_.size() + 1);
    }

    // Drops everything after the first `size` bytes; a larger size leaves the text as it is.
    void truncate(size_t size) { chars_.truncate(size); }
    // Forgets the text and keeps the memory.
    void clear() { chars_.clear(); }
    // Forgets the text and gives the memory back.
    void release() { chars_ = {}; }

private:
    GrowableArray<char, 1024> chars_;
};

}  // namespace zris
