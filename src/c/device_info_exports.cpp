// zris_get_device_info and zris_free_device_info over the host layer's records.

#include "host/device_info_record.h"
#include "ro_zirazi_dor.h"

extern "C" {

DeviceInfoRecord* zris_get_device_info(const char* device_id) noexcept {
    if (device_id == nullptr) return nullptr;
    return zris::host::placeholder_device_info_record(device_id);
}

void zris_free_device_info(DeviceInfoRecord* info) noexcept { zris::host::free_device_info_record(info); }

}  // extern "C"
