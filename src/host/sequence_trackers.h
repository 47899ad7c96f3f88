#pragma once
// The last sensor seq_num of every device id seen by the receive path. Entries live for the rest
// of the process, so the first sample after a reconnect is compared with the last one before it.

#include <cstdint>
#include <string_view>

namespace zris::host {

// Logs a gap against the device's previous seq_num (if any) and records `seq`, under one lock.
void track_sensor_sequence(std::string_view device_id, uint32_t seq);

}  // namespace zris::host
