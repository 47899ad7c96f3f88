#pragma once
// Threads that end inside the kit. A host callback may end its thread (pthread_exit), and a
// cancelled thread ends at its next cancellation point (writing a log line, sleeping, waiting).
// Either unwinds the thread's stack with an exception of the C++ runtime's own, which glibc turns
// into an abort when a handler swallows it or a noexcept frame stops it. So wherever a callback or
// a cancellation point can run under a kit frame, that unwinding passes through: no such frame is
// noexcept, exports included, and every catch (...) calls rethrow_if_forced_unwind first. Ordinary
// exceptions still never leave the kit. Runtimes that end threads without unwinding (libc++ on
// macOS, winpthreads on Windows) have nothing to rethrow.

#if defined(__GLIBCXX__)
#include <cxxabi.h>
#endif

namespace zris {

// Call only inside a handler: rethrows the exception being handled when it is the unwinding of an
// ending thread, and returns otherwise. The unwinding carries no C++ object, so the reference the
// handler binds is null, which UndefinedBehaviorSanitizer would report; it is never read.
#if defined(__GLIBCXX__)
__attribute__((no_sanitize("null")))
#endif
inline void rethrow_if_forced_unwind() {
#if defined(__GLIBCXX__)
    try {
        throw;
    } catch (const abi::__forced_unwind&) {
        throw;
    } catch (...) {
    }
#endif
}

}  // namespace zris
