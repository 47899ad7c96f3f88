#include "protocol/json/json_number.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "protocol/json/json_integer.h"

namespace zris::json {

namespace {

// Positional between 1e-5 and 1e16: the decimal exponents -5 through 15.
constexpr int MIN_POSITIONAL_EXPONENT = -5;
constexpr int MAX_POSITIONAL_EXPONENT = 15;

// The significant digits without the point, and the decimal exponent of the first one.
struct Decimal {
    // Digits are moved in blocks of this size, from any of the first 17 places: a fixed-size copy
    // needs no library call.
    static constexpr size_t BLOCK = 24;
    char digits[17 + BLOCK] = {};
    size_t count = 0;
    int exponent = 0;
};

// The largest integer of 15 digits: every decimal of at most 15 significant digits reads back
// to a double that no other such decimal reads back to.
constexpr uint64_t MAX_EXACT_DIGITS = 999'999'999'999'999;

// 5^f, and the largest mantissa that 5^f can scale without passing 15 digits, for f below 22
// (5^22 alone has 16 digits). A table, so the check costs no division.
struct PowerOfFive {
    uint64_t power;
    uint64_t max_mantissa;
};
constexpr int POWERS_OF_FIVE_COUNT = 22;
constexpr auto POWERS_OF_FIVE = [] {
    struct Table {
        PowerOfFive entry[POWERS_OF_FIVE_COUNT] = {};
    } table;
    uint64_t power = 1;
    for (auto& entry : table.entry) entry = {power, MAX_EXACT_DIGITS / power}, power *= 5;
    return table;
}();

// When the exact value of `magnitude` has at most 15 significant digits, those digits are its
// shortest round-trip form: any other decimal that short lies further than half an ulp from it.
// A double is m * 2^e; with e < 0 its exact value is m * 5^-e / 10^-e, so integer arithmetic finds
// the digits without a search. Widened floats of readings times power-of-two scales are like this.
// Fills `decimal` and returns true, or returns false when the digits are longer.
bool exact_short_decimal(double magnitude, Decimal& decimal) {
    static_assert(std::numeric_limits<double>::is_iec559);
    auto bits = std::bit_cast<uint64_t>(magnitude);
    auto biased_exponent = static_cast<int>(bits >> 52);  // the sign bit is clear
    uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
    int exponent = -1074;
    if (biased_exponent != 0) mantissa |= uint64_t{1} << 52, exponent = biased_exponent - 1075;
    if (exponent < 0) {
        int shift = std::min(std::countr_zero(mantissa), -exponent);
        mantissa >>= shift;
        exponent += shift;
    }
    uint64_t digits_value;
    int fraction_digits = 0;
    if (exponent >= 0) {
        if (exponent >= 50 || mantissa > (MAX_EXACT_DIGITS >> exponent)) return false;
        digits_value = mantissa << exponent;
    } else {
        fraction_digits = -exponent;
        if (fraction_digits >= POWERS_OF_FIVE_COUNT) return false;
        const PowerOfFive& five = POWERS_OF_FIVE.entry[fraction_digits];
        if (mantissa > five.max_mantissa) return false;
        digits_value = mantissa * five.power;
    }
    decimal.count = static_cast<size_t>(write_integer(decimal.digits, digits_value) - decimal.digits);
    decimal.exponent = static_cast<int>(decimal.count) - 1 - fraction_digits;
    while (decimal.digits[decimal.count - 1] == '0') --decimal.count;
    return true;
}

// to_chars in scientific form gives the shortest round-trip digits as "d.ddde+XX".
void shortest_decimal(double magnitude, Decimal& decimal) {
    char text[40];
    char* end = std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific).ptr;
    decimal.count = 0;
    const char* cursor = text;
    for (; *cursor != 'e'; ++cursor) {
        if (*cursor != '.') decimal.digits[decimal.count++] = *cursor;
    }
    ++cursor;  // 'e'
    bool negative_exponent = *cursor++ == '-';
    int exponent = 0;
    std::from_chars(cursor, end, exponent);
    decimal.exponent = negative_exponent ? -exponent : exponent;
}

// The first `count` digits from `from` onwards; the whole block from there is written.
char* copy_digits(char* at, const Decimal& decimal, size_t from, size_t count) {
    std::memcpy(at, decimal.digits + from, Decimal::BLOCK);
    return at + count;
}

// `count` zeros, at most 16 (a positional integer has up to 16 digits).
char* zeros(char* at, size_t count) {
    std::memset(at, '0', 16);
    return at + count;
}

char* write_positional(char* at, const Decimal& decimal) {
    if (decimal.exponent < 0) {
        std::memcpy(at, "0.", 2);
        at = zeros(at + 2, static_cast<size_t>(-decimal.exponent - 1));
        return copy_digits(at, decimal, 0, decimal.count);
    }
    size_t integral = static_cast<size_t>(decimal.exponent) + 1;
    if (decimal.count <= integral) {
        at = copy_digits(at, decimal, 0, decimal.count);
        at = zeros(at, integral - decimal.count);
        std::memcpy(at, ".0", 2);
        return at + 2;
    }
    at = copy_digits(at, decimal, 0, integral);
    *at++ = '.';
    return copy_digits(at, decimal, integral, decimal.count - integral);
}

char* write_exponent_form(char* at, const Decimal& decimal) {
    *at++ = decimal.digits[0];
    if (decimal.count > 1) {
        *at++ = '.';
        at = copy_digits(at, decimal, 1, decimal.count - 1);
    }
    *at++ = 'e';
    *at++ = decimal.exponent < 0 ? '-' : '+';
    return std::to_chars(at, at + 4, std::abs(decimal.exponent)).ptr;
}

}  // namespace

char* write_number(char* at, double value) {
    // NaN and infinity have no digits: the digit search would run past its buffer.
    assert(std::isfinite(value) && "write_number takes finite values only");
    if (std::signbit(value)) *at++ = '-';
    double magnitude = std::fabs(value);
    if (magnitude == 0.0) {
        std::memcpy(at, "0.0", 3);
        return at + 3;
    }
    Decimal decimal;
    if (!exact_short_decimal(magnitude, decimal)) shortest_decimal(magnitude, decimal);
    if (decimal.exponent >= MIN_POSITIONAL_EXPONENT && decimal.exponent <= MAX_POSITIONAL_EXPONENT) {
        return write_positional(at, decimal);
    }
    return write_exponent_form(at, decimal);
}

}  // namespace zris::json
