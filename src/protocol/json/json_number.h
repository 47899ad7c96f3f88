#pragma once

#include <string>

namespace zris::json {

// Appends `value` as a JSON number: the shortest digits that read back to the same double, laid out
// positionally for 1e-5 <= |value| < 1e16 (with ".0" on integral values) and in exponent form
// elsewhere (1e+16, 1.5e-7). Zero keeps its sign ("-0.0"), since "0.0" would read back as +0.
// Precondition: `value` is finite.
void append_number(std::string& out, double value);

}  // namespace zris::json
