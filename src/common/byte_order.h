#pragma once

// Fixed-width integers read from bytes in a stated order, whatever the host's own order. The wire
// frames are little-endian; btsnoop and some pcap files are big-endian. The caller guarantees that
// the bytes are there: these read exactly 2, 4 or 8 of them.

#include <bit>
#include <cstdint>
#include <cstring>

namespace zris {

inline uint16_t load_le16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

inline uint32_t load_le32(const uint8_t* bytes) {
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

// On a little-endian host one plain load; hot decoding loops take eight bytes at a time with it.
inline uint64_t load_le64(const uint8_t* bytes) {
    if constexpr (std::endian::native == std::endian::little) {
        uint64_t word;
        std::memcpy(&word, bytes, sizeof word);
        return word;
    } else {
        return uint64_t{load_le32(bytes + 4)} << 32 | load_le32(bytes);
    }
}

inline uint16_t load_be16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]); }

inline uint32_t load_be32(const uint8_t* bytes) {
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | uint32_t{bytes[3]};
}

inline uint64_t load_be64(const uint8_t* bytes) { return uint64_t{load_be32(bytes)} << 32 | load_be32(bytes + 4); }

}  // namespace zris
