#pragma once
// DeviceInfoRecord: the record and each of its six strings are separate allocations that only the
// kit releases.

#include <string_view>

#include "protocol/insole_resp.h"
#include "ro_zirazi_dor.h"

namespace zris::host {

// Null when a string holds a NUL byte (it could not be passed as a C string) or memory ran out.
DeviceInfoRecord* make_device_info_record(const DeviceInfo& info);

// The record zris_get_device_info hands out without asking the device: the id followed by
// "-SERIAL" (or "UNKNOWN-SERIAL" when the id is not UTF-8) as serial number, side left, product 0,
// every other string empty. Null when memory ran out.
DeviceInfoRecord* placeholder_device_info_record(std::string_view device_id) noexcept;

// Releases the strings and the record; null is ignored.
void free_device_info_record(DeviceInfoRecord* record);

}  // namespace zris::host
