#pragma once

#include <cstdint>
#include <span>

namespace zris {

// How a CRC is computed: the byte table runs on every CPU; carry-less folding (x86-64 PCLMULQDQ,
// ARMv8 PMULL) where the CPU has it, and falls back to the table where it has not. Every path gives
// the same value; tests name a path to hold each to the same tables.
enum class CrcPath { table, carryless };

// Whether this CPU folds with a carry-less multiply.
bool has_carryless_crc();

// CRC-16/MODBUS (reflected 0x8005, init 0xFFFF, no final XOR): the frame trailer.
uint16_t crc16(std::span<const uint8_t> bytes);

// CRC-32/ISO-HDLC (reflected 0x04C11DB7, init and final XOR 0xFFFFFFFF): firmware images and chunks.
uint32_t crc32(std::span<const uint8_t> bytes);

// The same CRCs by the path named.
uint16_t crc16_on(CrcPath path, std::span<const uint8_t> bytes);
uint32_t crc32_on(CrcPath path, std::span<const uint8_t> bytes);

}  // namespace zris
