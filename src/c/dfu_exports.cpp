// The C face of firmware updates and their simulator: check the arguments in the documented
// order and hand them to the core, which copies what its threads keep.

#include <string_view>

#include "c/callback_update_host.h"
#include "common/utf8.h"
#include "dfu/firmware_update.h"
#include "dfu/mock_update.h"
#include "dfu/ota_waiter.h"
#include "protocol/insole_resp.h"
#include "ro_zirazi_dor.h"

namespace {

// ZRIS_OK for a usable device id, else the status that rejects it.
int32_t check_device_id(const char* device_id) {
    if (device_id == nullptr) return ZRIS_ERR_NULL;
    if (!zris::is_valid_utf8(std::string_view(device_id))) return ZRIS_ERR_INVALID;
    return ZRIS_OK;
}

}  // namespace

extern "C" {

int32_t zris_start_dfu(const char* device_id, const uint8_t* firmware, size_t len) {
    if (firmware == nullptr || len == 0) return ZRIS_ERR_NULL;
    if (int32_t status = check_device_id(device_id); status != ZRIS_OK) return status;
    zris::start_firmware_update(device_id, {firmware, len}, zris::c::callback_update_host());
    return ZRIS_OK;
}

int32_t zris_abort_dfu(const char* device_id) {
    if (int32_t status = check_device_id(device_id); status != ZRIS_OK) return status;
    // The update ends exactly as if the insole had aborted; nothing is sent to the insole.
    zris::ota_registry::deliver(device_id, {static_cast<uint32_t>(zris::OtaState::ABORT), 0, 0});
    return ZRIS_OK;
}

int32_t zris_start_mock_dfu(const char* device_id) {
    if (int32_t status = check_device_id(device_id); status != ZRIS_OK) return status;
    zris::start_mock_update(device_id);
    return ZRIS_OK;
}

}  // extern "C"
