#pragma once
// The last sensor seq_num of every device id seen by the receive path. Entries live for the rest
// of the process, so the first sample after a reconnect is compared with the last one before it.

#include <cstdint>
#include <string_view>

namespace zris::host {

// Records `seq` as the device's last seq_num under one lock, and logs a gap against the previous
// one (if any) after releasing it.
void track_sensor_sequence(std::string_view device_id, uint32_t seq);

}  // namespace zris::host
