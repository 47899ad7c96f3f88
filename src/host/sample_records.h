#pragma once
// The flat C records handed to the receive callbacks, built from decoded messages.

#include <cstdint>

#include "protocol/insole_resp.h"
#include "ro_zirazi_dor.h"

namespace zris::host {

// The battery's own device_id for an answer to a battery request, which names no side.
inline constexpr uint8_t BATTERY_ANSWER_DEVICE_ID = DEVICE_LEFT;

PressureSample pressure_sample(const SensorData& sensor, const PressureData& pressure);
ShearSample shear_sample(const SensorData& sensor, const ShearData& shear);
ImuSample imu_sample(const SensorData& sensor, const ImuData& imu);
BatterySample battery_sample(uint8_t device_id, const BatteryData& battery);
DeviceEventSample device_event_sample(const DeviceEvent& event);

}  // namespace zris::host
