#pragma once
// Fuzz targets check invariants with this instead of assert(), which a release build would drop.

#include <cstdio>
#include <cstdlib>

namespace zris::fuzz {

inline void require(bool holds, const char* invariant) {
    if (holds) return;
    std::fprintf(stderr, "invariant broken: %s\n", invariant);
    std::abort();
}

}  // namespace zris::fuzz
