#pragma once
// The target of the host layer's own log lines (receive path, sequence gaps, logging set-up).

#include <string_view>

namespace zris::host {

inline constexpr std::string_view TARGET_C = "ro_zirazi_dor::c";

}  // namespace zris::host
