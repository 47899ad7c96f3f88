#pragma once
// The JSON text of a response: the canonical proto3 mapping (keys in bytewise order at every
// level, compact) plus twelve values derived from the IMU fields of a sensor sample: "accXMg" and
// "acc_x_mg" (acceleration in mg) and "gyroXDps" and "gyro_x_dps" (angular rate in dps) per axis,
// left out when not finite.

#include <string_view>

#include "common/expected.h"
#include "common/text_buffer.h"
#include "protocol/insole_resp.h"
#include "protocol/json/invalid_variant.h"

namespace zris::json {

// Appends the text to `out` and returns a view of it. An enum number without a name fails the
// whole text and leaves `out` as it was. Allocates only when `out` has to grow.
Expected<std::string_view, InvalidVariant> render_insole_resp_json(const InsoleResp& message, TextBuffer& out);

}  // namespace zris::json
