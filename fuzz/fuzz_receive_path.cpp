// Random bytes in random chunks through zris_did_receive_data for two devices, with every receive
// callback set and reading its whole record: nothing crashes, reads out of bounds or leaks.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_require.h"
#include "ro_zirazi_dor.h"

namespace {

using zris::fuzz::require;

volatile uint64_t sink;  // keeps the record reads from being optimised away

// Serves as the callback for every sample type. Copying all sizeof(Record) bytes reads the whole
// record, so a sanitizer reports any part of it that is not readable. Adding the first and last
// byte and the id's length to the volatile sink keeps the copy from being removed.
template <class Record>
void touch(const char* device_id, const Record* record) {
    require(device_id != nullptr && record != nullptr, "callbacks get an id and a record");
    uint8_t bytes[sizeof(Record)];
    std::memcpy(bytes, record, sizeof(Record));
    sink = sink + bytes[0] + bytes[sizeof(Record) - 1] + std::strlen(device_id);
}

// Each string is read up to its NUL before the record itself is touched, and the header promises
// that every one is non-null.
void on_device_info(const char* device_id, const DeviceInfoRecord* info) {
    for (const char* text : {info->serial_number, info->model_name, info->fw_version, info->hw_version,
                             info->git_commit, info->mac}) {
        require(text != nullptr, "device info strings are never null");
        sink = sink + std::strlen(text);
    }
    touch(device_id, info);
}

void set_all_callbacks() {
    zris_set_pressure_callback(touch<PressureSample>);
    zris_set_shear_callback(touch<ShearSample>);
    zris_set_imu_callback(touch<ImuSample>);
    zris_set_battery_callback(touch<BatterySample>);
    zris_set_device_info_callback(on_device_info);
    zris_set_device_event_callback(touch<DeviceEventSample>);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A function-local static is initialised only once, so the callbacks are set on the first
    // input and later inputs reuse them.
    static bool callbacks_set = (set_all_callbacks(), true);
    (void)callbacks_set;
    FuzzedDataProvider input(data, size);
    while (input.remaining_bytes() > 0) {
        // Alternating between two ids drives the per-device state of both insoles, interleaved.
        const char* device_id = input.ConsumeBool() ? "fuzz-left" : "fuzz-right";
        // About one iteration in 64 first discards that device's partial frame.
        if (input.ConsumeIntegralInRange<int>(0, 63) == 0) zris_on_device_disconnected(device_id);
        // A length of 0 is allowed, so an empty chunk passes len 0.
        size_t chunk_len = input.ConsumeIntegralInRange<size_t>(0, 600);
        std::vector<uint8_t> chunk = input.ConsumeBytes<uint8_t>(chunk_len);
        zris_did_receive_data(device_id, chunk.data(), chunk.size());
    }
    return 0;
}
