#pragma once
// One device's received bytes that no event has consumed yet. Most notifications only add a few
// bytes to a frame still incomplete, so appending a notification-sized piece copies inline instead
// of going through a library call.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

#include "common/growable_array.h"

namespace zris::host {

class StreamBuffer {
public:
    std::span<const uint8_t> bytes() const { return {bytes_.data(), bytes_.size()}; }
    size_t size() const { return bytes_.size(); }

    // Throws std::bad_alloc when it cannot grow, and is then unchanged.
    void append(std::span<const uint8_t> chunk) {
        bytes_.room(chunk.size());
        append_within_capacity(chunk);
    }

    // Bytes that can be appended without growing.
    size_t spare() const { return bytes_.spare(); }

    // `chunk` is at most spare() bytes.
    void append_within_capacity(std::span<const uint8_t> chunk) {
        copy(bytes_.data() + bytes_.size(), chunk.data(), chunk.size());
        bytes_.set_size(bytes_.size() + chunk.size());
    }

    // Back to `size` bytes, forgetting what was appended after them.
    void truncate(size_t size) { bytes_.truncate(size); }

    void erase_front(size_t count) {
        count = std::min(count, bytes_.size());
        if (count == 0) return;
        std::memmove(bytes_.data(), bytes_.data() + count, bytes_.size() - count);
        bytes_.set_size(bytes_.size() - count);
    }

    void clear() { bytes_.clear(); }

private:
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

    GrowableArray<uint8_t, 256> bytes_;
};

}  // namespace zris::host
