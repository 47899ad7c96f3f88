#pragma once
// Tangential and normal forces of the three shear sensors, from the calibrated loads of their four
// channels each. Pure: no state, no I/O, no logging.

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "common/expected.h"
#include "protocol/insole_resp.h"

namespace zris {

// Newtons.
struct ShearForce {
    double force_x;
    double force_y;
    double normal_force;
    bool operator==(const ShearForce&) const = default;
};

using ShearForces = std::array<ShearForce, SHEAR_CHANNELS>;

// Fewer than PRESSURE_CHANNELS resistances, or a side other than DEVICE_LEFT or DEVICE_RIGHT.
struct ShearInputError {
    std::string message() const;
};

// Sensors 0, 1, 2 in order. Samples past the 48th are accepted and play no part.
Expected<ShearForces, ShearInputError> derive_shear(std::span<const int32_t> resistances, uint8_t side);

}  // namespace zris
