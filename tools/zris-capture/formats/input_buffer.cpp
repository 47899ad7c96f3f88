#include "formats/input_buffer.h"

#include <algorithm>
#include <cstring>

namespace zris::capture {

// Large reads keep system calls rare; records are small next to them.
InputBuffer::InputBuffer(ByteSource& source, size_t capacity)
    : source_(source),
      read_size_(std::min<uint64_t>(READ_SIZE, source.size().value_or(READ_SIZE) + 1)),
      buffer_len_(capacity + read_size_),
      buffer_(std::make_unique_for_overwrite<uint8_t[]>(buffer_len_)) {}

std::span<const uint8_t> InputBuffer::peek(size_t n) {
    while (end_ - begin_ < n && !at_end_) {
        if (buffer_len_ - end_ < read_size_) {  // slide what is left to the front
            std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
            end_ -= begin_;
            begin_ = 0;
        }
        size_t got = source_.read(std::span<uint8_t>(buffer_.get() + end_, buffer_len_ - end_));
        if (got == 0) at_end_ = true;
        end_ += got;
    }
    return {buffer_.get() + begin_, std::min(n, end_ - begin_)};
}

void InputBuffer::consume(size_t n) {
    n = std::min(n, end_ - begin_);
    begin_ += n;
    offset_ += n;
}

}  // namespace zris::capture
