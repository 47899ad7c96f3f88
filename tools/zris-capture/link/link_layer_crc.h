#pragma once
// The link layer's 24-bit CRC over a PDU (header and payload), started from the connection's
// CRCInit (0x555555 on the advertising channels).

#include <cstdint>
#include <span>

namespace zris::capture {

// The CRC as the three bytes after the PDU carry it.
bool link_layer_crc_matches(std::span<const uint8_t> pdu, uint32_t crc_init, const uint8_t* crc);

}  // namespace zris::capture
