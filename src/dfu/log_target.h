#pragma once
// The target of the firmware update's log lines.

#include <string_view>

namespace zris {

inline constexpr std::string_view TARGET_DFU = "ro_zirazi_dor::dfu";

}  // namespace zris
