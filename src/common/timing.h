#pragma once
// Every wait of the kit's own threads (update timeouts and pauses, simulator ticks) goes through
// here. Each call site writes its real duration (5 s timeouts, 20 ms ticks); tests shrink them all
// at once with a scale factor so the suite stays fast. Nothing on the public surface reaches this.

#include <chrono>

namespace zris::timing {

// Factor applied to every kit wait; 1.0 unless a test changed it.
void set_scale_for_testing(double factor);

std::chrono::nanoseconds scaled(std::chrono::nanoseconds duration);
void sleep_for(std::chrono::nanoseconds duration);

}  // namespace zris::timing
