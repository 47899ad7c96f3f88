#include "pressure/shear.h"

#include "common/text.h"
#include "pressure/calibration.h"
#include "pressure/shear_elements.h"

namespace zris {
namespace {

constexpr double ELEMENT_WEIGHT = 5.0;
constexpr double SHEAR_GAIN = 1.5;

// Channels a and b sit over c and d: x runs from the a/c column to the b/d column, y from the c/d
// row to the a/b row.
ShearForce combine(double pa, double pb, double pc, double pd) {
    return {
        .force_x = ((pb + pd) - (pa + pc)) * SHEAR_GAIN,
        .force_y = ((pb + pa) - (pc + pd)) * SHEAR_GAIN,
        .normal_force = ((pb + pa) + pc) + pd,
    };
}

}  // namespace

std::string ShearInputError::message() const {
    return concat("expected ", PRESSURE_CHANNELS, " resistance values and a valid device_id");
}

Expected<ShearForces, ShearInputError> derive_shear(std::span<const int32_t> resistances, uint8_t side) {
    const ShearElementTable* elements = shear_element_table(side);
    if (resistances.size() < PRESSURE_CHANNELS || elements == nullptr) return unexpected(ShearInputError{});
    // Only the twelve shear-element loads are needed; each load depends on its own sample alone.
    auto weighted_load = [&](size_t sensor, size_t element) {
        size_t channel = elements->channel(sensor, element);
        return ELEMENT_WEIGHT * calibrate_channel(resistances[channel], channel, *elements);
    };
    ShearForces forces;
    for (size_t sensor = 0; sensor < SHEAR_CHANNELS; ++sensor) {
        forces[sensor] = combine(weighted_load(sensor, 0), weighted_load(sensor, 1), weighted_load(sensor, 2),
                                 weighted_load(sensor, 3));
    }
    return forces;
}

}  // namespace zris
