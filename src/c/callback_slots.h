#pragma once
// The eight C callback slots. Each is read once per use and called only after the read, so a
// callback may replace any slot (its own included) while it runs.

#include <atomic>

#include "ro_zirazi_dor.h"

namespace zris::c {

struct CallbackSlots {
    std::atomic<ZrisPressureCallback> pressure{nullptr};
    std::atomic<ZrisShearCallback> shear{nullptr};
    std::atomic<ZrisImuCallback> imu{nullptr};
    std::atomic<ZrisBatteryCallback> battery{nullptr};
    std::atomic<ZrisDeviceInfoCallback> device_info{nullptr};
    std::atomic<ZrisDeviceEventCallback> device_event{nullptr};
    std::atomic<ZrisDfuProgressCallback> dfu_progress{nullptr};
    std::atomic<ZrisBleWriteCallback> ble_write{nullptr};
};

// Process-wide; lives until the process ends.
CallbackSlots& callback_slots();

}  // namespace zris::c
