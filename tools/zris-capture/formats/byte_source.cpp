/*
 * Implements the memory and stream byte sources.
 */
#include "formats/byte_source.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

namespace zris::capture {

size_t MemorySource::read(std::span<uint8_t> out) {
    // Cannot underflow, since position_ only grows by n.
    size_t n = std::min(out.size(), bytes_.size() - position_);
    if (n > 0) std::memcpy(out.data(), bytes_.data() + position_, n);
    position_ += n;
    return n;
}

FileSource::FileSource(std::FILE* file) : file_(file) {
    struct stat info {};
    // Pipes and terminals are not regular files, so size_ stays empty.
    if (fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode)) size_ = static_cast<uint64_t>(info.st_size);
}

size_t FileSource::read(std::span<uint8_t> out) { return std::fread(out.data(), 1, out.size(), file_); }

}  // namespace zris::capture
