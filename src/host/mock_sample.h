#pragma once
// The synthetic sensor samples of the mock stream: smooth waves that a host can recognise.

#include <cstdint>
#include <string_view>

#include "protocol/insole_resp.h"

namespace zris::host {

struct MockSide {
    DeviceId device_id;
    double pressure_phase;
    double shear_phase;
    uint32_t battery_pct;
    uint32_t voltage_mv;
};

// Right when the id, lowercased, contains "right", or is exactly "1" or "3"; otherwise left.
MockSide mock_side_for(std::string_view device_id);

// The sensor message of tick `tick` (the first message has tick 1).
InsoleResp mock_sample(const MockSide& side, uint64_t tick);

// Truncates toward zero, saturates at the int32 range, NaN gives 0.
int32_t saturating_int32(double value);

}  // namespace zris::host
