#pragma once
// A simulated insole for a running firmware update: it finds the update's waiter and feeds it a
// fixed script of answers, as if for a 10240-byte image, without reading the commands it is sent.
// It writes into the waiter directly, past frames and the receive path.

#include <string_view>

namespace zris {

// Starts the simulation for `device_id` on a detached thread and returns at once. An update that
// registers within about 2 seconds is found; otherwise the simulation logs an error and ends. A
// simulation that cannot start is logged; nothing is thrown.
void start_mock_update(std::string_view device_id);

}  // namespace zris
