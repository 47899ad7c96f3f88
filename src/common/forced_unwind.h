#pragma once
// A thread ended by pthread_exit or cancelled unwinds its stack with an exception of the C++
// runtime's own; glibc aborts the process when a handler swallows it. Every catch (...) that a
// thread's stack may unwind through calls rethrow_if_forced_unwind first. Runtimes that end
// threads without unwinding (libc++ on macOS, winpthreads on Windows) have nothing to rethrow.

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
