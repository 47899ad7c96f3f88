#pragma once
// Resistances in ohms to calibrated normal loads in newtons, rounded to 1 mN. A sample's channel is
// its position in the input; the side picks the shear-element table that chooses each channel's curve.
// Pure: no state, no I/O, no logging.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "common/expected.h"
#include "pressure/shear_elements.h"

namespace zris {

struct InvalidSideError {
    std::string_view message() const { return "device_id must be DEVICE_LEFT or DEVICE_RIGHT"; }
};

// The load of one sample on a channel of the given table. Never fails: resistances outside
// 1..999 999 ohms give exactly 0.0.
double calibrate_channel(int32_t resistance_ohms, size_t channel, const ShearElementTable& elements);

// One load per sample, in input order; any number of samples.
Expected<std::vector<double>, InvalidSideError> calibrate_pressure(std::span<const int32_t> resistances,
                                                                   uint8_t side);

// Without allocating: writes the loads of the first out.size() samples (at most all of them) to
// out and returns the part written. On an invalid side nothing is written.
Expected<std::span<double>, InvalidSideError> calibrate_pressure_into(std::span<const int32_t> resistances,
                                                                      uint8_t side, std::span<double> out);

}  // namespace zris
