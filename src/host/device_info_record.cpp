/*
 * Builds the C DeviceInfoRecord from a decoded DeviceInfo with malloc-family allocations and tears
 * it down with free. A record is either returned complete or released at once, so callers never
 * see a partly filled one. The placeholder path reuses the same builder with a synthetic
 * DeviceInfo.
 */
#include "host/device_info_record.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "common/utf8.h"

namespace zris::host {

namespace {

// The fields are released with free(), which tolerates the null of a record still being built.
char* c_string_copy(std::string_view text) {
    // An embedded NUL would silently truncate the C string, so such a text is refused like an
    // allocation failure.
    if (text.find('\0') != std::string_view::npos) return nullptr;
    auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

}  // namespace

DeviceInfoRecord* make_device_info_record(const DeviceInfo& info) {
    // calloc zeroes every string pointer, so freeing after an early stop releases only the strings
    // copied so far.
    auto* record = static_cast<DeviceInfoRecord*>(std::calloc(1, sizeof(DeviceInfoRecord)));
    if (record == nullptr) return nullptr;
    record->device_id = static_cast<uint8_t>(info.device_id);
    record->product_id = info.product_id;
    // In field order, stopping at the first string that cannot be copied.
    bool complete = (record->serial_number = c_string_copy(info.serial_number)) &&
                    (record->model_name = c_string_copy(info.model_name)) &&
                    (record->fw_version = c_string_copy(info.fw_version)) &&
                    (record->hw_version = c_string_copy(info.hw_version)) &&
                    (record->git_commit = c_string_copy(info.git_commit)) && (record->mac = c_string_copy(info.mac));
    if (complete) return record;
    free_device_info_record(record);
    return nullptr;
}

void free_device_info_record(DeviceInfoRecord* record) {
    if (record == nullptr) return;
    for (char* text : {record->serial_number, record->model_name, record->fw_version, record->hw_version,
                       record->git_commit, record->mac}) {
        std::free(text);
    }
    std::free(record);
}

DeviceInfoRecord* placeholder_device_info_record(std::string_view device_id) noexcept {
    DeviceInfo placeholder;
    placeholder.device_id = DeviceId::DEVICE_LEFT;
    try {
        // Example: id "abc" gives "abc-SERIAL". std::string may throw bad_alloc, which becomes
        // null so the function stays noexcept.
        placeholder.serial_number = is_valid_utf8(device_id) ? std::string(device_id) + "-SERIAL" : "UNKNOWN-SERIAL";
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return make_device_info_record(placeholder);
}

}  // namespace zris::host
