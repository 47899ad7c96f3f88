#pragma once
// Decimal integers written two digits at a time from a table of the hundred pairs. The value is
// split into blocks of four and eight digits by its size, so the digits come out front to back
// with no length pass and at most a few divisions, each by a constant.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zris::json {

// Room write_integer may need: a sign and the 20 digits of the largest 64-bit number.
inline constexpr size_t MAX_INTEGER_LEN = 21;

namespace detail {

struct DigitPairs {
    char text[200] = {};
    constexpr DigitPairs() {
        for (int pair = 0; pair < 100; ++pair) {
            text[2 * pair] = static_cast<char>('0' + pair / 10);
            text[2 * pair + 1] = static_cast<char>('0' + pair % 10);
        }
    }
};
inline constexpr DigitPairs DIGIT_PAIRS;

// The text of every number below 1000, whose digits most sensor values are: up to three digits,
// then their count in the fourth byte, so one four-byte copy writes any of them.
struct SmallNumbers {
    char text[1000][4] = {};
    constexpr SmallNumbers() {
        for (int value = 0; value < 1000; ++value) {
            int count = value < 10 ? 1 : value < 100 ? 2 : 3;
            for (int i = count - 1, rest = value; i >= 0; --i, rest /= 10) text[value][i] = static_cast<char>('0' + rest % 10);
            text[value][3] = static_cast<char>(count);
        }
    }
};
inline constexpr SmallNumbers SMALL_NUMBERS;

// Exactly two digits of `value` < 100.
inline char* write_2_digits(char* at, uint32_t value) {
    std::memcpy(at, DIGIT_PAIRS.text + 2 * value, 2);
    return at + 2;
}
// Exactly four digits of `value` < 10000, leading zeros included.
inline char* write_4_digits(char* at, uint32_t value) {
    return write_2_digits(write_2_digits(at, value / 100), value % 100);
}
// Exactly eight digits of `value` < 100000000, leading zeros included.
inline char* write_8_digits(char* at, uint32_t value) {
    return write_4_digits(write_4_digits(at, value / 10000), value % 10000);
}
// The digits of `value` < 100, without leading zeros.
inline char* write_up_to_2_digits(char* at, uint32_t value) {
    if (value < 10) {
        *at = static_cast<char>('0' + value);
        return at + 1;
    }
    return write_2_digits(at, value);
}
// The digits of `value` < 1000, without leading zeros, in one four-byte copy.
inline char* write_up_to_3_digits(char* at, uint32_t value) {
    std::memcpy(at, SMALL_NUMBERS.text[value], 4);
    return at + SMALL_NUMBERS.text[value][3];
}
// The digits of `value` < 10000, without leading zeros.
inline char* write_up_to_4_digits(char* at, uint32_t value) {
    if (value < 1000) return write_up_to_3_digits(at, value);
    return write_2_digits(write_2_digits(at, value / 100), value % 100);
}
// The digits of `value` < 100000000, without leading zeros.
inline char* write_up_to_8_digits(char* at, uint32_t value) {
    if (value < 10000) return write_up_to_4_digits(at, value);
    return write_4_digits(write_up_to_4_digits(at, value / 10000), value % 10000);
}

}  // namespace detail

// Writes the digits of `value` at `at` and returns their end. May write a few bytes past the end,
// within MAX_INTEGER_LEN of `at`.
inline char* write_integer(char* at, uint32_t value) {
    if (value < 1000) return detail::write_up_to_3_digits(at, value);
    if (value < 100000000) return detail::write_up_to_8_digits(at, value);
    return detail::write_8_digits(detail::write_up_to_2_digits(at, value / 100000000), value % 100000000);
}

inline char* write_integer(char* at, uint64_t value) {
    constexpr uint64_t EIGHT_DIGITS = 100000000;
    if (value <= UINT32_MAX) return write_integer(at, static_cast<uint32_t>(value));
    // Up to twenty digits: at most four, then blocks of eight.
    auto low = static_cast<uint32_t>(value % EIGHT_DIGITS);
    uint64_t high = value / EIGHT_DIGITS;
    if (high < EIGHT_DIGITS) {
        at = detail::write_up_to_8_digits(at, static_cast<uint32_t>(high));
    } else {
        at = detail::write_up_to_4_digits(at, static_cast<uint32_t>(high / EIGHT_DIGITS));
        at = detail::write_8_digits(at, static_cast<uint32_t>(high % EIGHT_DIGITS));
    }
    return detail::write_8_digits(at, low);
}

inline char* write_integer(char* at, int64_t value) {
    auto magnitude = static_cast<uint64_t>(value);
    if (value < 0) {
        *at++ = '-';
        magnitude = 0 - magnitude;  // exact for the most negative value too
    }
    return write_integer(at, magnitude);
}

inline char* write_integer(char* at, int32_t value) {
    auto magnitude = static_cast<uint32_t>(value);
    if (value < 0) {
        *at++ = '-';
        magnitude = 0 - magnitude;
    }
    return write_integer(at, magnitude);
}

}  // namespace zris::json
