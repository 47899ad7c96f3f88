#pragma once
// CRC folding with a carry-less multiplier, one file per CPU that has one:
// crc_carryless_x86_64.cpp (PCLMULQDQ), crc_carryless_arm64.cpp (PMULL), crc_carryless_none.cpp.

#include <cstddef>
#include <cstdint>
#include <span>

#if defined(__GNUC__) && defined(__x86_64__)
#define ZRIS_CRC_CARRYLESS_X86_64 1
#elif defined(__GNUC__) && defined(__aarch64__) && defined(__AARCH64EL__) && (defined(__linux__) || defined(__APPLE__))
#define ZRIS_CRC_CARRYLESS_ARM64 1
#endif

namespace zris {

// Four independent lanes of 64 bytes hide the multiplier's latency; shorter input gains little.
inline constexpr size_t CARRYLESS_MIN_LENGTH = 64;

// The kernels give the register over `bytes` (at least CARRYLESS_MIN_LENGTH) from `init`, before
// any final XOR. Both are null where the CPU, or this build, has no carry-less multiplier.
struct CarrylessCrc {
    uint16_t (*crc16)(uint16_t init, std::span<const uint8_t> bytes) = nullptr;
    uint32_t (*crc32)(uint32_t init, std::span<const uint8_t> bytes) = nullptr;
};

// Asks the CPU; the caller keeps the answer.
CarrylessCrc detect_carryless_crc();

}  // namespace zris
