// The mock sensor stream's C face: a usable id starts a generator in the host layer.

#include "common/utf8.h"
#include "host/mock_stream.h"
#include "ro_zirazi_dor.h"

extern "C" {

void zris_start_mock_stream(const char* device_id) noexcept {
    if (device_id == nullptr || !zris::is_valid_utf8(device_id)) return;
    zris::host::start_mock_stream(device_id);
}

void zris_stop_mock_stream(void) noexcept { zris::host::stop_mock_stream(); }

}  // extern "C"
