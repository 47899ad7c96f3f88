/*
 * Routes each part of a decoded response to its consumer. Callback-bound parts go through notify,
 * which loads the slot once with acquire ordering and builds the C record only when a callback is
 * set. Device info uses its own heap record, freed after the call. Update answers bypass callbacks
 * and go into the OTA registry. A response may carry several parts, each handled in turn.
 */
#include "host/dispatch.h"

#include <atomic>
#include <memory>

#include "dfu/ota_waiter.h"
#include "host/callback_slots.h"
#include "host/device_info_record.h"
#include "host/sample_records.h"
#include "host/sequence_trackers.h"

namespace zris::host {

namespace {

// The slot is read once; the record is built only when someone is listening. A callback may
// replace any slot while it runs.
template <class Callback, class BuildRecord>
void notify(const std::atomic<Callback>& slot, const DeviceIdCopy& device_id, BuildRecord build_record) {
    Callback callback = slot.load(std::memory_order_acquire);
    if (callback == nullptr) return;
    // The record lives on this stack frame, so the callback's pointer is valid only during the
    // call.
    const auto record = build_record();
    callback(device_id.c_str(), &record);
}

void notify_device_info(const DeviceIdCopy& device_id, const DeviceInfo& info) {
    ZrisDeviceInfoCallback callback = callback_slots().device_info.load(std::memory_order_acquire);
    if (callback == nullptr) return;
    // The unique_ptr frees the record on return even if the callback replaced the slot; a null
    // record (a NUL in a string, or no memory) means no callback is made.
    std::unique_ptr<DeviceInfoRecord, void (*)(DeviceInfoRecord*)> record(make_device_info_record(info),
                                                                           free_device_info_record);
    if (record) callback(device_id.c_str(), record.get());
}

void deliver_ota_response(const DeviceIdCopy& device_id, const OtaResp& response) {
    // Fields are cast to the waiter's plain integer form; a device with no registered update drops
    // the answer.
    ota_registry::deliver(device_id.view(), OtaResponse{static_cast<uint32_t>(response.state), response.offset,
                                                        static_cast<int32_t>(response.result)});
}

void dispatch_sensor_data(const DeviceIdCopy& device_id, const SensorData& sensor) {
    CallbackSlots& slots = callback_slots();
    // The sequence is tracked before any callback, whether or not any slot is set.
    track_sensor_sequence(device_id.view(), sensor.seq_num);
    if (sensor.pressure_data) {
        notify(slots.pressure, device_id, [&] { return pressure_sample(sensor, *sensor.pressure_data); });
    }
    if (sensor.shear_data) {
        notify(slots.shear, device_id, [&] { return shear_sample(sensor, *sensor.shear_data); });
    }
    if (sensor.imu_data) {
        notify(slots.imu, device_id, [&] { return imu_sample(sensor, *sensor.imu_data); });
    }
    if (sensor.battery_data) {
        notify(slots.battery, device_id, [&] {
            return battery_sample(static_cast<uint8_t>(sensor.device_id), *sensor.battery_data);
        });
    }
}

}  // namespace

void dispatch_response(const DeviceIdCopy& device_id, const InsoleResp& response) {
    CallbackSlots& slots = callback_slots();
    if (response.device_info) notify_device_info(device_id, *response.device_info);
    if (response.device_event) {
        notify(slots.device_event, device_id, [&] { return device_event_sample(*response.device_event); });
    }
    if (response.ota_resp) deliver_ota_response(device_id, *response.ota_resp);
    if (response.sensor_data) dispatch_sensor_data(device_id, *response.sensor_data);
    if (response.battery_data) {
        notify(slots.battery, device_id,
               [&] { return battery_sample(BATTERY_ANSWER_DEVICE_ID, *response.battery_data); });
    }
}

}  // namespace zris::host
