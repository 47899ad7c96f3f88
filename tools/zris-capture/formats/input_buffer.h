#pragma once
// A sliding window over a ByteSource. Records are looked at in place and then consumed, so
// memory is one fixed buffer whatever the capture's size, and every byte keeps its file offset.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "formats/byte_source.h"

namespace zris::capture {

class InputBuffer {
public:
    // `capacity` bounds the largest request to `peek`.
    InputBuffer(ByteSource& source, size_t capacity);

    // Reads are this large, or smaller when the whole input is known to be smaller.
    static constexpr size_t READ_SIZE = 1 << 20;

    // The next `n` bytes, or fewer when the input ends first (n must not exceed the capacity).
    std::span<const uint8_t> peek(size_t n);
    void consume(size_t n);

    uint64_t offset() const { return offset_; }  // file offset of the next unconsumed byte
    bool read_failed() const { return source_.failed(); }

private:
    ByteSource& source_;
    size_t read_size_;
    size_t buffer_len_;
    std::unique_ptr<uint8_t[]> buffer_;  // not zeroed: only bytes read are ever looked at
    size_t begin_ = 0;  // first unconsumed byte
    size_t end_ = 0;    // one past the last byte read
    uint64_t offset_ = 0;
    bool at_end_ = false;
};

}  // namespace zris::capture
