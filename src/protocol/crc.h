#pragma once

#include <cstdint>
#include <span>

namespace zris {

// CRC-16/MODBUS (reflected 0x8005, init 0xFFFF, no final XOR): the frame trailer.
uint16_t crc16(std::span<const uint8_t> bytes);

// CRC-32/ISO-HDLC (reflected 0x04C11DB7, init and final XOR 0xFFFFFFFF): firmware images and chunks.
uint32_t crc32(std::span<const uint8_t> bytes);

}  // namespace zris
