// The C receive entry point and the BLE life-cycle notifications: a null or non-UTF-8 id, or null
// bytes with a length, is ignored; everything else goes to the host layer's receive path.

#include <span>
#include <string_view>

#include "common/utf8.h"
#include "host/receive_path.h"
#include "ro_zirazi_dor.h"

namespace {

bool is_usable_device_id(const char* device_id) { return device_id != nullptr && zris::is_valid_utf8(device_id); }

}  // namespace

extern "C" {

void zris_did_receive_data(const char* device_id, const uint8_t* data, size_t len) {
    if (data == nullptr && len != 0) return;
    if (!is_usable_device_id(device_id)) return;
    zris::host::receive(device_id, std::span<const uint8_t>(data, len));
}

void zris_on_device_disconnected(const char* device_id) {
    if (!is_usable_device_id(device_id)) return;
    try {
        zris::host::disconnect(device_id);
    } catch (...) {
        // Out of memory for the first table of streams: no stream exists yet to discard.
    }
}

void zris_on_device_ready(const char*) {}

void zris_set_ble_mtu(const char*, uint16_t) {}

}  // extern "C"
