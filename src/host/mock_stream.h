#pragma once
// The mock sensor stream: one detached generator thread per device id, feeding synthetic 50 Hz
// sensor frames through the receive path, so callbacks for them run on the generator threads.

#include <cstddef>
#include <string_view>

namespace zris::host {

// Starts a generator for `device_id` (valid UTF-8) unless one runs for it already. Out of memory
// or no thread to start: nothing starts.
void start_mock_stream(std::string_view device_id) noexcept;

// Stops every generator; each ends at its next tick.
void stop_mock_stream();

// Generator threads that have not yet ended (a stopped one ends at its next tick).
size_t running_mock_generators();

}  // namespace zris::host
