#pragma once
// Pressure channels as loads in newtons: the insole reports resistances in ohms, and their
// calibration depends on the foot side, so loads exist only where the side of a sample is known.

#include <array>
#include <optional>
#include <span>

#include "pressure/calibration.h"
#include "protocol/insole_resp.h"

namespace zris::capture {

using ChannelLoads = std::array<double, PRESSURE_CHANNELS>;

// A side that calibration can use: left or right, nothing else.
inline std::optional<DeviceId> foot_side(DeviceId id) {
    if (id == DeviceId::DEVICE_LEFT || id == DeviceId::DEVICE_RIGHT) return id;
    return std::nullopt;
}

// The loads of the first PRESSURE_CHANNELS resistances, written to `out`; the part written.
inline std::span<const double> pressure_loads(const PressureValues& ohms, DeviceId side, ChannelLoads& out) {
    std::span<const int32_t> channels(ohms.data(), ohms.size());
    auto loads = calibrate_pressure_into(channels, static_cast<uint8_t>(side), out);
    return loads ? std::span<const double>(*loads) : std::span<const double>();
}

}  // namespace zris::capture
