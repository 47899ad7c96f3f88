#pragma once
// The advertising data of a report or an advertising PDU: a run of AD structures (length, type,
// data), of which the manufacturer-specific ones name the insole's side.

#include <cstdint>
#include <optional>
#include <span>

#include "protocol/insole_resp.h"

namespace zris::capture {

// The side the insole's manufacturer data names, read by the kit's own foot-side rules; nothing
// when the data holds no recognised insole entry. A structure that runs past the end ends the
// reading: what came before it still counts.
std::optional<DeviceId> side_in_advertising_data(std::span<const uint8_t> data);

}  // namespace zris::capture
