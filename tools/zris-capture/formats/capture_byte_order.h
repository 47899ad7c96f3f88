#pragma once
// The byte order a capture file declares in its header (pcap, pcapng sections, PacketLogger), known
// only at run time: each read picks the fixed-order load of common/byte_order.h that it names.

#include <cstdint>

#include "common/byte_order.h"

namespace zris::capture {

struct CaptureByteOrder {
    bool big_endian = false;
    uint16_t u16(const uint8_t* b) const { return big_endian ? load_be16(b) : load_le16(b); }
    uint32_t u32(const uint8_t* b) const { return big_endian ? load_be32(b) : load_le32(b); }
    uint64_t u64(const uint8_t* b) const { return big_endian ? load_be64(b) : load_le64(b); }
};

}  // namespace zris::capture
