#pragma once
// One device's received bytes that no event has consumed yet. Most notifications only add a few
// bytes to a frame still incomplete, so appending a notification-sized piece copies inline instead
// of going through a library call.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

namespace zris::host {

class StreamBuffer {
public:
    std::span<const uint8_t> bytes() const { return {data_.get(), size_}; }
    size_t size() const { return size_; }

    // Throws std::bad_alloc when it cannot grow, and is then unchanged.
    void append(std::span<const uint8_t> chunk) {
        if (chunk.size() > spare()) grow(size_ + chunk.size());
        append_within_capacity(chunk);
    }

    // Bytes that can be appended without growing.
    size_t spare() const { return capacity_ - size_; }

    // `chunk` is at most spare() bytes.
    void append_within_capacity(std::span<const uint8_t> chunk) {
        copy(data_.get() + size_, chunk.data(), chunk.size());
        size_ += chunk.size();
    }

    // Back to `size` bytes, forgetting what was appended after them.
    void truncate(size_t size) { size_ = std::min(size_, size); }

    void erase_front(size_t count) {
        count = std::min(count, size_);
        if (count == 0) return;
        std::memmove(data_.get(), data_.get() + count, size_ - count);
        size_ -= count;
    }

    void clear() { size_ = 0; }

private:
    static constexpr size_t MIN_CAPACITY = 256;

    // Two overlapping fixed-size copies cover 8 to 32 bytes, the sizes of BLE notifications.
    static void copy(uint8_t* to, const uint8_t* from, size_t len) {
        if (len >= 16 && len <= 32) {
            std::memcpy(to, from, 16);
            std::memcpy(to + len - 16, from + len - 16, 16);
        } else if (len >= 8 && len < 16) {
            std::memcpy(to, from, 8);
            std::memcpy(to + len - 8, from + len - 8, 8);
        } else if (len != 0) {
            std::memcpy(to, from, len);
        }
    }

    void grow(size_t needed) {
        size_t capacity = std::max({needed, 2 * capacity_, MIN_CAPACITY});
        auto data = std::make_unique_for_overwrite<uint8_t[]>(capacity);
        if (size_ != 0) std::memcpy(data.get(), data_.get(), size_);
        data_ = std::move(data);
        capacity_ = capacity;
    }

    std::unique_ptr<uint8_t[]> data_;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

}  // namespace zris::host
