#pragma once
// Loads of fixed-width integers from capture bytes in either byte order, whatever the host's.

#include <cstdint>

namespace zris::capture {

inline uint16_t le16(const uint8_t* b) { return static_cast<uint16_t>(b[0] | b[1] << 8); }
inline uint16_t be16(const uint8_t* b) { return static_cast<uint16_t>(b[0] << 8 | b[1]); }
inline uint32_t le32(const uint8_t* b) { return uint32_t{b[3]} << 24 | uint32_t{b[2]} << 16 | uint32_t{b[1]} << 8 | b[0]; }
inline uint32_t be32(const uint8_t* b) { return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3]; }
inline uint64_t le64(const uint8_t* b) { return uint64_t{le32(b + 4)} << 32 | le32(b); }
inline uint64_t be64(const uint8_t* b) { return uint64_t{be32(b)} << 32 | be32(b + 4); }

// A file whose byte order is decided by its header.
struct ByteOrder {
    bool big_endian = false;
    uint16_t u16(const uint8_t* b) const { return big_endian ? be16(b) : le16(b); }
    uint32_t u32(const uint8_t* b) const { return big_endian ? be32(b) : le32(b); }
    uint64_t u64(const uint8_t* b) const { return big_endian ? be64(b) : le64(b); }
};

}  // namespace zris::capture
