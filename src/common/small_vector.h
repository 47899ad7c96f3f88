/*
 * Elements live in inline_ until they outgrow N, then in a malloc'd block that data_ points to;
 * on_heap tells the two apart by comparing data_ with inline_. reserve moves to a larger block and
 * copies the kept elements, and release frees any block and returns to the empty inline state.
 * Moving takes over a heap block but copies inline elements, since those cannot travel with a
 * pointer.
 */
#pragma once
// A vector of trivially copyable values that keeps its first N elements inline. Decoded sensor
// samples (48 pressure values, 3 per shear axis) then need no heap at all; longer arrays from a
// misbehaving peer still decode, spilling to the heap.

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <type_traits>

namespace zris {

template <class T, size_t N>
class SmallVector {
    // Trivial copyability is what lets every copy be a memcpy and lets release free memory without
    // running destructors.
    static_assert(std::is_trivially_copyable_v<T> && N > 0);

public:
    SmallVector() = default;
    SmallVector(std::initializer_list<T> values) { assign(values.begin(), values.size()); }
    SmallVector(const SmallVector& other) { assign(other.data(), other.size()); }
    SmallVector(SmallVector&& other) noexcept { take(other); }
    SmallVector& operator=(const SmallVector& other) {
        if (this != &other) {
            clear();
            assign(other.data(), other.size());
        }
        return *this;
    }
    SmallVector& operator=(SmallVector&& other) noexcept {
        if (this != &other) {
            // Releasing first frees any block this vector holds and leaves it inline, which take
            // expects.
            release();
            take(other);
        }
        return *this;
    }
    ~SmallVector() { release(); }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    size_t capacity() const { return capacity_; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }

    void clear() { size_ = 0; }

    void reserve(size_t wanted) {
        if (wanted <= capacity_) return;
        // Growth at least doubles, so a run of push_back calls costs amortised constant time: with
        // N = 4, a fifth element asks for 5 and gets 8. Capacity never shrinks, and the vector
        // stays on the heap until release.
        size_t grown = std::max(wanted, capacity_ * 2);
        T* heap = static_cast<T*>(std::malloc(grown * sizeof(T)));
        if (heap == nullptr) throw std::bad_alloc();
        size_t kept = size_;
        if (kept != 0) std::memcpy(heap, data_, kept * sizeof(T));
        release();  // resets the size too
        data_ = heap;
        capacity_ = grown;
        size_ = kept;
    }

    void append(const T* values, size_t count) {
        if (size_ + count > capacity_) reserve(size_ + count);
        if (count != 0) std::memcpy(data_ + size_, values, count * sizeof(T));
        size_ += count;
    }

    void push_back(T value) {
        if (size_ == capacity_) reserve(size_ + 1);
        data_[size_++] = value;
    }

    friend bool operator==(const SmallVector& a, const SmallVector& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    bool on_heap() const { return data_ != inline_; }

    void assign(const T* values, size_t count) {
        reserve(count);
        if (count != 0) std::memcpy(data_, values, count * sizeof(T));
        size_ = count;
    }

    void release() {
        if (on_heap()) std::free(data_);
        data_ = inline_;
        capacity_ = N;
        size_ = 0;
    }

    void take(SmallVector& other) {
        if (other.on_heap()) {
            data_ = other.data_;
            capacity_ = other.capacity_;
            size_ = other.size_;
            other.data_ = other.inline_;
            other.capacity_ = N;
            other.size_ = 0;
        } else {
            // An inline source holds at most N elements and this vector is inline here, so reserve
            // returns at once and nothing is allocated, which keeps the move noexcept.
            assign(other.data(), other.size());
            other.size_ = 0;
        }
    }

    T inline_[N];
    T* data_ = inline_;
    size_t size_ = 0;
    size_t capacity_ = N;
};

}  // namespace zris
