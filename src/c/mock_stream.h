#pragma once
// The mock sensor stream: one detached generator thread per device id, feeding synthetic 50 Hz
// sensor frames through zris_did_receive_data.

#include <cstddef>

namespace zris::c {

// Generator threads that have not yet ended (a stopped one ends at its next tick).
size_t running_mock_generators();

}  // namespace zris::c
