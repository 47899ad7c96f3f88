// The C face of calibration and foot side: check the arguments in the documented order, then hand
// the core views of the caller's buffers. Nothing is allocated and nothing is written on failure.

#include "pressure/calibration.h"
#include "pressure/foot_side.h"
#include "pressure/shear.h"
#include "protocol/gatt_uuids.h"
#include "ro_zirazi_dor.h"

// The header's identifiers of the insole are the kit's own.
static_assert(ZRIS_SERVICE_UUID == zris::INSOLE_SERVICE_UUID && ZRIS_TX_UUID == zris::INSOLE_TX_UUID &&
              ZRIS_RX_UUID == zris::INSOLE_RX_UUID);
static_assert(ZRIS_COMPANY_ID_VELMARA == zris::COMPANY_ID_VELMARA && ZRIS_COMPANY_ID_LEGACY == zris::COMPANY_ID_LEGACY);

extern "C" {

int32_t zris_calibrate_pressure(const int32_t* resistances, size_t resistance_count, uint8_t device_id, double* out,
                                size_t out_capacity) noexcept {
    if (resistances == nullptr || out == nullptr) return ZRIS_ERR_NULL;
    if (resistance_count < zris::PRESSURE_CHANNELS || out_capacity < zris::PRESSURE_CHANNELS) return ZRIS_ERR_SHORT;
    // Loads past the 48th would be thrown away, and each load depends on its own sample alone,
    // so only the first 48 are computed.
    auto written = zris::calibrate_pressure_into({resistances, zris::PRESSURE_CHANNELS}, device_id,
                                                 {out, zris::PRESSURE_CHANNELS});
    return written ? ZRIS_OK : ZRIS_ERR_INVALID;
}

int32_t zris_derive_shear(const int32_t* resistances, size_t resistance_count, uint8_t device_id, ShearForce* out,
                          size_t out_capacity) noexcept {
    if (resistances == nullptr || out == nullptr) return ZRIS_ERR_NULL;
    if (resistance_count < zris::PRESSURE_CHANNELS || out_capacity < zris::SHEAR_CHANNELS) return ZRIS_ERR_SHORT;
    auto forces = zris::derive_shear({resistances, resistance_count}, device_id);
    if (!forces) return ZRIS_ERR_INVALID;
    for (size_t sensor = 0; sensor < zris::SHEAR_CHANNELS; ++sensor) {
        const zris::ShearForce& force = (*forces)[sensor];
        out[sensor] = {force.force_x, force.force_y, force.normal_force};
    }
    return ZRIS_OK;
}

uint8_t zris_parse_foot_side(const uint8_t* payload, size_t len) noexcept {
    if (payload == nullptr) return 0;
    return zris::foot_side_of_payload({payload, len});
}

}  // extern "C"
