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

// Where text can be appended: std::string, TextBuffer.
template <class Out>
concept TextSink = requires(Out& out, std::string_view text, char c) {
    out.append(text);
    out.push_back(c);
};

namespace detail {
inline constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

template <TextSink Out>
void append(Out& out, Hex value) {
    out.append("0x");
    for (int shift = (value.digits - 1) * 4; shift >= 0; shift -= 4) {
        out.push_back(HEX_DIGITS[(value.value >> shift) & 0xF]);
    }
}
template <TextSink Out>
void append(Out& out, HexBytes value) {
    for (uint8_t byte : value.bytes) {
        out.push_back(HEX_DIGITS[byte >> 4]);
        out.push_back(HEX_DIGITS[byte & 0xF]);
    }
}
template <TextSink Out>
void append(Out& out, std::string_view text) {
    out.append(text);
}
template <TextSink Out>
void append(Out& out, char c) {
    out.push_back(c);
}
template <TextSink Out, std::integral I>
    requires(!std::same_as<I, bool> && !std::same_as<I, char>)
void append(Out& out, I value) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(std::string_view(digits, static_cast<size_t>(end - digits)));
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
