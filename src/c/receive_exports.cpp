// The C receive entry point and the BLE life-cycle notifications: a null or non-UTF-8 id, or null
// bytes with a length, is ignored; everything else goes to the host layer's receive path.

#include <optional>
#include <span>
#include <string_view>

#include "common/forced_unwind.h"
#include "common/utf8.h"
#include "host/receive_path.h"
#include "ro_zirazi_dor.h"

namespace {

// The id as a view when it is usable: non-null and valid UTF-8 (measured once: this is the hot path).
std::optional<std::string_view> usable_device_id(const char* device_id) {
    if (device_id == nullptr) return std::nullopt;
    std::string_view id(device_id);
    if (!zris::is_valid_utf8(id)) return std::nullopt;
    return id;
}

}  // namespace

extern "C" {

void zris_did_receive_data(const char* device_id, const uint8_t* data, size_t len) {
    if ((data == nullptr && len != 0) || device_id == nullptr) return;
    zris::host::receive(device_id, {data, len});  // an id that is not UTF-8 is ignored
}

void zris_on_device_disconnected(const char* device_id) noexcept {
    auto id = usable_device_id(device_id);
    if (!id) return;
    try {
        zris::host::disconnect(*id);
    } catch (...) {
        zris::rethrow_if_forced_unwind();
        // Out of memory for the first table of streams: no stream exists yet to discard.
    }
}

void zris_on_device_ready(const char*) noexcept {}

void zris_set_ble_mtu(const char*, uint16_t) noexcept {}

}  // extern "C"
