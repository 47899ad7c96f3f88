// The C face of firmware updates and their simulator: null checks first, then the host layer,
// which checks the id and copies what its threads keep.

#include "c/status_code.h"
#include "host/updates.h"
#include "ro_zirazi_dor.h"

using zris::c_face::status_code;

extern "C" {

int32_t zris_start_dfu(const char* device_id, const uint8_t* firmware, size_t len) {
    if (device_id == nullptr || firmware == nullptr || len == 0) return ZRIS_ERR_NULL;
    return status_code(zris::host::start_update(device_id, {firmware, len}));
}

int32_t zris_abort_dfu(const char* device_id) noexcept {
    if (device_id == nullptr) return ZRIS_ERR_NULL;
    return status_code(zris::host::abort_update(device_id));
}

int32_t zris_start_mock_dfu(const char* device_id) {
    if (device_id == nullptr) return ZRIS_ERR_NULL;
    return status_code(zris::host::start_mock_update(device_id));
}

}  // extern "C"
