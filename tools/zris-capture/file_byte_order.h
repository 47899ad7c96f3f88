#pragma once
// A capture file whose byte order its header decides (pcap, pcapng sections, PacketLogger).

#include <cstdint>

#include "common/byte_order.h"

namespace zris::capture {

struct ByteOrder {
    bool big_endian = false;
    uint16_t u16(const uint8_t* b) const { return big_endian ? load_be16(b) : load_le16(b); }
    uint32_t u32(const uint8_t* b) const { return big_endian ? load_be32(b) : load_le32(b); }
    uint64_t u64(const uint8_t* b) const { return big_endian ? load_be64(b) : load_le64(b); }
};

}  // namespace zris::capture
