#pragma once
// Firmware updates and their simulator as either face starts them. Each returns Status::Ok, or
// Status::InvalidDeviceId when the device id is not UTF-8 (then nothing happens); the faces check
// for null pointers before calling. What goes wrong later reaches the host as progress reports.

#include <cstdint>
#include <span>
#include <string_view>

#include "host/status.h"

namespace zris::host {

// Copies the id and the image (which may be empty) and starts the update on a thread of its own;
// it writes through the BLE write slot and reports through the DFU progress slot.
Status start_update(std::string_view device_id, std::span<const uint8_t> image);

// Hands the device's running update an abort, as if the insole had sent it; nothing is sent to
// the insole. Status::Ok whether or not an update was running.
Status abort_update(std::string_view device_id);

// Starts the simulated insole that answers the device's running update.
Status start_mock_update(std::string_view device_id);

}  // namespace zris::host
