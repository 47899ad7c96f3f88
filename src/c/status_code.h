#pragma once
// The host layer's statuses as the header's status codes.

#include <cstdint>

#include "host/status.h"
#include "ro_zirazi_dor.h"

namespace zris::c_face {

constexpr int32_t status_code(host::Status status) {
    switch (status) {
        case host::Status::Ok: return ZRIS_OK;
        case host::Status::InvalidDeviceId: return ZRIS_ERR_INVALID;
    }
    return ZRIS_ERR_INVALID;  // not reached: every status is listed above
}

}  // namespace zris::c_face
