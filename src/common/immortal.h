#pragma once
// Process-wide state: built on first use in static storage and never destroyed, since detached
// threads may still use it while the process exits. The storage is not taken from the heap, so a
// first use cannot fail for want of memory unless the object's own constructor allocates.

#include <new>

namespace zris {

// One instance per type: give each piece of state a type of its own.
template <class T>
T& immortal() {
    alignas(T) static unsigned char storage[sizeof(T)];
    static T* const instance = ::new (static_cast<void*>(storage)) T();
    return *instance;
}

}  // namespace zris
