#pragma once
// A growable run of characters for texts written in place. Unlike std::string, growing leaves the
// new room unfilled: a writer reserves room ahead, writes into it and then marks where the text
// ends, so filling the room first would only be overwritten.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <memory>
#include <new>
#include <string_view>

namespace zris {

class TextBuffer {
public:
    TextBuffer() = default;
    TextBuffer(TextBuffer&& other) noexcept
        : chars_(std::move(other.chars_)), size_(other.size_), capacity_(other.capacity_) {
        other.size_ = other.capacity_ = 0;
    }
    TextBuffer& operator=(TextBuffer&& other) noexcept {
        chars_ = std::move(other.chars_);
        size_ = other.size_, capacity_ = other.capacity_;
        other.size_ = other.capacity_ = 0;
        return *this;
    }

    const char* data() const { return chars_.get(); }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::string_view view() const { return {chars_.get(), size_}; }
    char back() const { return chars_[size_ - 1]; }

    // At least `len` writable bytes at the end of the text, valid until the buffer next grows. What
    // is written there joins the text with end_at().
    char* room(size_t len) {
        if (capacity_ - size_ < len) grow(len);
        return chars_.get() + size_;
    }
    // The end of the room last returned.
    char* room_end() { return chars_.get() + capacity_; }
    // The text now ends at `end`, a pointer into the room last returned.
    void end_at(const char* end) { size_ = static_cast<size_t>(end - chars_.get()); }

    void append(std::string_view text) {
        char* at = room(text.size());
        if (!text.empty()) std::memcpy(at, text.data(), text.size());
        size_ += text.size();
    }
    void push_back(char c) {
        *room(1) = c;
        size_ += 1;
    }

    // Drops everything after the first `size` bytes; a larger size leaves the text as it is.
    void truncate(size_t size) { size_ = std::min(size, size_); }
    // Forgets the text and keeps the memory.
    void clear() { size_ = 0; }
    // Forgets the text and gives the memory back.
    void release() { *this = TextBuffer(); }

private:
    // Doubles, so appending costs amortised constant time; the text is copied, the room is not.
    void grow(size_t len) {
        if (len > SIZE_MAX - size_) throw std::bad_alloc();
        size_t capacity = std::max({size_ + len, capacity_ * 2, MIN_CAPACITY});
        auto chars = std::make_unique_for_overwrite<char[]>(capacity);
        if (size_ != 0) std::memcpy(chars.get(), chars_.get(), size_);
        chars_ = std::move(chars);
        capacity_ = capacity;
    }
    static constexpr size_t MIN_CAPACITY = 1024;

    std::unique_ptr<char[]> chars_;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

}  // namespace zris
