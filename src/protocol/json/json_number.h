#pragma once

#include <cstddef>

namespace zris::json {

// Room write_number needs at its cursor. The text is at most 25 bytes (a sign, 17 digits, a point
// and "e-308", or "-0.0000" and 17 digits), but digits are moved in fixed-size blocks, which may
// write past the text's end.
inline constexpr size_t MAX_NUMBER_LEN = 48;

// Writes `value` as a JSON number at `at` and returns the end: the shortest digits that read back
// to the same double, laid out positionally for 1e-5 <= |value| < 1e16 (with ".0" on integral
// values) and in exponent form elsewhere (1e+16, 1.5e-7). Zero keeps its sign ("-0.0"), since "0.0"
// would read back as +0. Preconditions: `value` is finite; `at` has MAX_NUMBER_LEN bytes of room.
char* write_number(char* at, double value);

}  // namespace zris::json
