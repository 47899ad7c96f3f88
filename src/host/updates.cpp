/*
 * Checks that the device id is valid UTF-8 before each update action and, if it is, forwards the
 * call and returns Ok; an invalid id reaches no update code.
 */
#include "host/updates.h"

#include "common/utf8.h"
#include "dfu/firmware_update.h"
#include "dfu/mock_update.h"
#include "dfu/ota_waiter.h"
#include "host/callback_update_host.h"
#include "protocol/insole_resp.h"

namespace zris::host {

Status start_update(std::string_view device_id, std::span<const uint8_t> image) {
    if (!is_valid_utf8(device_id)) return Status::InvalidDeviceId;
    start_firmware_update(device_id, image, callback_update_host());
    return Status::Ok;
}

Status abort_update(std::string_view device_id) {
    // The abort message carries zeros in its two other fields.
    if (!is_valid_utf8(device_id)) return Status::InvalidDeviceId;
    // The update ends exactly as if the insole had aborted.
    ota_registry::deliver(device_id, {static_cast<uint32_t>(OtaState::ABORT), 0, 0});
    return Status::Ok;
}

Status start_mock_update(std::string_view device_id) {
    if (!is_valid_utf8(device_id)) return Status::InvalidDeviceId;
    // Qualified because the unqualified name finds this namespace's start_mock_update first, which
    // would call itself.
    zris::start_mock_update(device_id);
    return Status::Ok;
}

}  // namespace zris::host
