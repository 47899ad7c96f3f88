#pragma once
// Turns one decoded InsoleResp into callbacks, in a fixed order: device info, device event, update
// answer (to the waiting update), sensor data (sequence tracking, pressure, shear, IMU, battery),
// then a battery answer. Runs with no kit lock held, so callbacks may call back into the kit.

#include "host/device_id_copy.h"
#include "protocol/insole_resp.h"

namespace zris::host {

void dispatch_response(const DeviceIdCopy& device_id, const InsoleResp& response);

}  // namespace zris::host
