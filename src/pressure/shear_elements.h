#pragma once
// The pressure channels that form the three shear sensors, one ordered table per side. Entries
// 4k to 4k+3 are the channels a, b, c, d of shear sensor k, laid out as a and b over c and d.
// Calibration asks the same tables which curve a channel takes, so they live here, once.

#include <array>
#include <cstddef>
#include <cstdint>

#include "protocol/insole_resp.h"

namespace zris {

inline constexpr size_t ELEMENTS_PER_SHEAR_SENSOR = 4;

class ShearElementTable {
public:
    using Channels = std::array<uint8_t, SHEAR_CHANNELS * ELEMENTS_PER_SHEAR_SENSOR>;

    constexpr explicit ShearElementTable(const Channels& channels) : channels_(channels), mask_(mask_of(channels)) {}

    // Channel `element` (0 to 3: a, b, c, d) of shear sensor `sensor`.
    size_t channel(size_t sensor, size_t element) const { return channels_[sensor * ELEMENTS_PER_SHEAR_SENSOR + element]; }
    // Channels from 64 up are never in a table (and none are above 47).
    bool contains(size_t channel) const { return channel < 64 && ((mask_ >> channel) & 1) != 0; }

private:
    static constexpr uint64_t mask_of(const Channels& channels) {
        uint64_t mask = 0;
        for (uint8_t channel : channels) mask |= uint64_t{1} << channel;
        return mask;
    }

    Channels channels_;
    uint64_t mask_;  // a bit per channel in the table, so the per-sample question costs one shift
};

inline constexpr ShearElementTable LEFT_SHEAR_ELEMENTS{{12, 37, 36, 5, 38, 15, 6, 39, 29, 30, 25, 26}};
inline constexpr ShearElementTable RIGHT_SHEAR_ELEMENTS{{15, 38, 39, 6, 37, 12, 5, 36, 30, 29, 26, 25}};

// The side's table, or null for a side other than DEVICE_LEFT or DEVICE_RIGHT.
inline const ShearElementTable* shear_element_table(uint8_t side) {
    if (side == DEVICE_LEFT) return &LEFT_SHEAR_ELEMENTS;
    if (side == DEVICE_RIGHT) return &RIGHT_SHEAR_ELEMENTS;
    return nullptr;
}

}  // namespace zris
