/*
 * Holds the one process-wide CallbackSlots object and the C setters that write into it. Each
 * setter does a single store into its own atomic member, so a setter may run on any thread while
 * other code loads the same slot.
 */
#include "c/callback_slots.h"

namespace zris::c {

CallbackSlots& callback_slots() {
    // The function-local static is initialized once, even when first calls race, and every later
    // call returns that same object.
    static CallbackSlots* slots = new CallbackSlots;  // never destroyed: detached threads read it at exit
    return *slots;
}

}  // namespace zris::c

using zris::c::callback_slots;

extern "C" {

void zris_set_pressure_callback(ZrisPressureCallback callback) { callback_slots().pressure.store(callback); }
void zris_set_shear_callback(ZrisShearCallback callback) { callback_slots().shear.store(callback); }
void zris_set_imu_callback(ZrisImuCallback callback) { callback_slots().imu.store(callback); }
void zris_set_battery_callback(ZrisBatteryCallback callback) { callback_slots().battery.store(callback); }
void zris_set_device_info_callback(ZrisDeviceInfoCallback callback) { callback_slots().device_info.store(callback); }
void zris_set_device_event_callback(ZrisDeviceEventCallback callback) {
    callback_slots().device_event.store(callback);
}
void zris_set_dfu_progress_callback(ZrisDfuProgressCallback callback) {
    callback_slots().dfu_progress.store(callback);
}
void zris_set_ble_write_callback(ZrisBleWriteCallback callback) { callback_slots().ble_write.store(callback); }

}  // extern "C"
