#include "host/updates.h"

#include "common/utf8.h"
#include "dfu/firmware_update.h"
#include "dfu/mock_update.h"
#include "dfu/ota_waiter.h"
#include "host/callback_update_host.h"
#include "protocol/insole_resp.h"
#include "ro_zirazi_dor.h"

namespace zris::host {

int32_t start_update(std::string_view device_id, std::span<const uint8_t> image) {
    if (!is_valid_utf8(device_id)) return ZRIS_ERR_INVALID;
    start_firmware_update(device_id, image, callback_update_host());
    return ZRIS_OK;
}

int32_t abort_update(std::string_view device_id) {
    if (!is_valid_utf8(device_id)) return ZRIS_ERR_INVALID;
    // The update ends exactly as if the insole had aborted.
    ota_registry::deliver(device_id, {static_cast<uint32_t>(OtaState::ABORT), 0, 0});
    return ZRIS_OK;
}

int32_t start_mock_update(std::string_view device_id) {
    if (!is_valid_utf8(device_id)) return ZRIS_ERR_INVALID;
    zris::start_mock_update(device_id);
    return ZRIS_OK;
}

}  // namespace zris::host
