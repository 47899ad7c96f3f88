#pragma once
// DeviceInfoRecord: the record and each of its six strings are separate allocations that only the
// kit releases.

#include "protocol/insole_resp.h"
#include "ro_zirazi_dor.h"

namespace zris::c {

// Null when a string holds a NUL byte (it could not be passed as a C string) or memory ran out.
DeviceInfoRecord* make_device_info_record(const DeviceInfo& info);

// Releases the strings and the record; null is ignored.
void free_device_info_record(DeviceInfoRecord* record);

}  // namespace zris::c
