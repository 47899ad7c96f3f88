// The eight callback setters: each stores its pointer in the host layer's slot; null clears it.

#include "host/callback_slots.h"
#include "ro_zirazi_dor.h"

using zris::host::callback_slots;

extern "C" {

// Setters do no checking: the pointer goes to store() as given, so a later call for the same slot
// replaces the earlier value and null is stored like any other.
void zris_set_pressure_callback(ZrisPressureCallback callback) noexcept { callback_slots().pressure.store(callback); }
void zris_set_shear_callback(ZrisShearCallback callback) noexcept { callback_slots().shear.store(callback); }
void zris_set_imu_callback(ZrisImuCallback callback) noexcept { callback_slots().imu.store(callback); }
void zris_set_battery_callback(ZrisBatteryCallback callback) noexcept { callback_slots().battery.store(callback); }
void zris_set_device_info_callback(ZrisDeviceInfoCallback callback) noexcept { callback_slots().device_info.store(callback); }
// Each setter touches only its own member, so setting one callback never changes another slot.
void zris_set_device_event_callback(ZrisDeviceEventCallback callback) noexcept {
    callback_slots().device_event.store(callback);
}
void zris_set_dfu_progress_callback(ZrisDfuProgressCallback callback) noexcept {
    callback_slots().dfu_progress.store(callback);
}
void zris_set_ble_write_callback(ZrisBleWriteCallback callback) noexcept { callback_slots().ble_write.store(callback); }

}  // extern "C"
