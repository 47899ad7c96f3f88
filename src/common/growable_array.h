#pragma once
// The storage of an array of bytes that is written in place: a writer makes room ahead of the end,
// writes into it and then marks the new end. Unlike std::vector and std::string, growing leaves
// the new room unfilled, since filling it would only be overwritten.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

namespace zris {

template <typename T, size_t MinCapacity>
    requires(std::is_trivially_copyable_v<T> && sizeof(T) == 1)
class GrowableArray {
public:
    GrowableArray() = default;
    GrowableArray(GrowableArray&& other) noexcept
        : items_(std::move(other.items_)), size_(other.size_), capacity_(other.capacity_) {
        other.size_ = other.capacity_ = 0;
    }
    GrowableArray& operator=(GrowableArray&& other) noexcept {
        items_ = std::move(other.items_);
        size_ = other.size_, capacity_ = other.capacity_;
        other.size_ = other.capacity_ = 0;
        return *this;
    }

    T* data() { return items_.get(); }
    const T* data() const { return items_.get(); }
    size_t size() const { return size_; }
    size_t capacity() const { return capacity_; }
    // Items that fit after the end without growing.
    size_t spare() const { return capacity_ - size_; }

    // At least `len` writable items after the end, valid until the array next grows. Throws
    // std::bad_alloc when it cannot grow, and is then unchanged.
    T* room(size_t len) {
        if (spare() < len) grow(len);
        return items_.get() + size_;
    }
    // The array now holds its first `size` items; `size` is at most capacity().
    void set_size(size_t size) { size_ = size; }
    // Drops everything after the first `size` items; a larger size leaves the array as it is.
    void truncate(size_t size) { size_ = std::min(size, size_); }
    void clear() { size_ = 0; }

private:
    // Doubles, so appending costs amortised constant time; the items are copied, the room is not.
    void grow(size_t len) {
        if (len > SIZE_MAX - size_) throw std::bad_alloc();
        size_t capacity = std::max({size_ + len, capacity_ * 2, MinCapacity});
        auto items = std::make_unique_for_overwrite<T[]>(capacity);
        if (size_ != 0) std::memcpy(items.get(), items_.get(), size_);
        items_ = std::move(items);
        capacity_ = capacity;
    }

    std::unique_ptr<T[]> items_;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

}  // namespace zris
