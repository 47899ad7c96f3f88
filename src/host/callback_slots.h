#pragma once
// The eight callback slots that the receive path and the firmware updates call. They hold the C
// function-pointer types of the public header: the C setters store into them, and the Python face
// installs its bridges here too (None stores null). Each slot is read once per use and called only
// after the read, so a callback may replace any slot (its own included) while it runs.

#include <atomic>

#include "ro_zirazi_dor.h"

namespace zris::host {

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

}  // namespace zris::host
