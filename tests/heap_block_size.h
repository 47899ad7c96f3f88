#pragma once
// The usable size of a block that malloc returned, as each C library tells it.

#include <cstddef>

#if defined(_WIN32)
#include <malloc.h>
inline size_t heap_block_size(void* block) { return _msize(block); }
#elif defined(__APPLE__)
#include <malloc/malloc.h>
inline size_t heap_block_size(void* block) { return malloc_size(block); }
#else
#include <malloc.h>
inline size_t heap_block_size(void* block) { return malloc_usable_size(block); }
#endif
