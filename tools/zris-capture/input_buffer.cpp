#include "input_buffer.h"

#include <algorithm>
#include <cstring>

namespace zris::capture {

namespace {
// Large reads keep system calls rare; records are small next to this.
constexpr size_t READ_SIZE = 1 << 20;
}  // namespace

InputBuffer::InputBuffer(ByteSource& source, size_t capacity) : source_(source), buffer_(capacity + READ_SIZE) {}

std::span<const uint8_t> InputBuffer::peek(size_t n) {
    while (end_ - begin_ < n && !at_end_) {
        if (buffer_.size() - end_ < READ_SIZE) {  // slide what is left to the front
            std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
            end_ -= begin_;
            begin_ = 0;
        }
        size_t got = source_.read(std::span<uint8_t>(buffer_.data() + end_, buffer_.size() - end_));
        if (got == 0) at_end_ = true;
        end_ += got;
    }
    return {buffer_.data() + begin_, std::min(n, end_ - begin_)};
}

void InputBuffer::consume(size_t n) {
    n = std::min(n, end_ - begin_);
    begin_ += n;
    offset_ += n;
}

}  // namespace zris::capture
