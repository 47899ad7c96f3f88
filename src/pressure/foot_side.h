#pragma once
// Which insole is advertising: the first byte of the manufacturer-specific payload carries the side.
// Pure: no state, no I/O, no logging.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace zris {

inline constexpr uint16_t COMPANY_ID_VELMARA = 0x4556;
inline constexpr uint16_t COMPANY_ID_LEGACY = 0x5202;
// Consulted in this order: the current identifier first.
inline constexpr std::array<uint16_t, 2> INSOLE_MANUFACTURER_IDS = {COMPANY_ID_VELMARA, COMPANY_ID_LEGACY};

// Company identifier to the payload bytes that follow it.
using ManufacturerData = std::map<uint16_t, std::vector<uint8_t>>;

// DEVICE_LEFT for side codes 1 and 2, DEVICE_RIGHT for 3; nothing for an empty payload or any
// other code. The first insole identifier whose payload is recognised answers.
std::optional<uint8_t> parse_foot_side(const ManufacturerData& manufacturer_data);

// The lenient rule of the C face, which reads one payload without its company identifier:
// DEVICE_RIGHT when the first byte is 3, DEVICE_LEFT for any other byte, 0 when empty.
uint8_t foot_side_of_payload(std::span<const uint8_t> payload);

}  // namespace zris
