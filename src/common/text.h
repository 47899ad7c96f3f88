#pragma once
// Building message texts without iostreams: concat("a", 12, hex(0x1F, 4)) == "a120x001F".

#include <algorithm>
#include <charconv>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace zris {

// "0x" followed by exactly `digits` upper-case hexadecimal digits.
struct Hex {
    uint64_t value;
    int digits;
};
inline Hex hex(uint64_t value, int digits) { return {value, digits}; }

// Two upper-case hexadecimal digits per byte, no prefix, no separators.
struct HexBytes {
    std::span<const uint8_t> bytes;
};

namespace detail {
void append(std::string& out, Hex value);
void append(std::string& out, HexBytes value);
inline void append(std::string& out, std::string_view text) { out.append(text); }
inline void append(std::string& out, char c) { out.push_back(c); }
template <std::integral I>
    requires(!std::same_as<I, bool> && !std::same_as<I, char>)
void append(std::string& out, I value) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, static_cast<size_t>(end - digits));
}
}  // namespace detail

template <class... Parts>
std::string concat(const Parts&... parts) {
    std::string out;
    (detail::append(out, parts), ...);
    return out;
}

// Text joined in a fixed buffer and cut to fit, for messages that must be built when memory has
// run out (the report that an update failed for want of it).
template <size_t Capacity>
class FixedText {
public:
    FixedText(std::initializer_list<std::string_view> parts) noexcept {
        for (std::string_view part : parts) {
            size_t taken = std::min(part.size(), Capacity - size_);
            std::copy_n(part.data(), taken, chars_ + size_);
            size_ += taken;
        }
    }
    std::string_view view() const noexcept { return {chars_, size_}; }

private:
    char chars_[Capacity];
    size_t size_ = 0;
};

}  // namespace zris
