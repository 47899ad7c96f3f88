#pragma once
// The target of the Python face's own log lines.

#include <string_view>

namespace zris::python {

inline constexpr std::string_view TARGET_PYTHON = "ro_zirazi_dor::python";

}  // namespace zris::python
