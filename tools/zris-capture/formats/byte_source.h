#pragma once
// Where capture bytes come from: a file or standard input for the tool, memory for tests and the
// fuzzer. Reads are sequential; nothing ever seeks, so pipes work.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>

namespace zris::capture {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Fills up to out.size() bytes; returns how many, 0 only at the end. Sets failed() on an I/O error.
    virtual size_t read(std::span<uint8_t> out) = 0;
    virtual bool failed() const { return false; }
    // The total length when it is known up front (a regular file), for progress reports.
    virtual std::optional<uint64_t> size() const { return std::nullopt; }
};

class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    size_t read(std::span<uint8_t> out) override;
    std::optional<uint64_t> size() const override { return bytes_.size(); }

private:
    std::span<const uint8_t> bytes_;
    size_t position_ = 0;
};

// Reads an open stream it does not own.
class FileSource final : public ByteSource {
public:
    explicit FileSource(std::FILE* file);
    size_t read(std::span<uint8_t> out) override;
    bool failed() const override { return std::ferror(file_) != 0; }
    std::optional<uint64_t> size() const override { return size_; }

private:
    std::FILE* file_;
    std::optional<uint64_t> size_;
};

}  // namespace zris::capture
