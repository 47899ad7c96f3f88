#include "protocol/json/json_number.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace zris::json {

namespace {

// Positional between 1e-5 and 1e16: the decimal exponents -5 through 15.
constexpr int MIN_POSITIONAL_EXPONENT = -5;
constexpr int MAX_POSITIONAL_EXPONENT = 15;

// The significant digits without the point, and the decimal exponent of the first one.
struct Decimal {
    char digits[24];
    size_t count = 0;
    int exponent = 0;
};

// to_chars in scientific form gives the shortest round-trip digits as "d.ddde+XX".
Decimal shortest_decimal(double magnitude) {
    char text[40];
    char* end = std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific).ptr;
    Decimal decimal;
    const char* cursor = text;
    for (; *cursor != 'e'; ++cursor) {
        if (*cursor != '.') decimal.digits[decimal.count++] = *cursor;
    }
    ++cursor;  // 'e'
    bool negative_exponent = *cursor++ == '-';
    int exponent = 0;
    std::from_chars(cursor, end, exponent);
    decimal.exponent = negative_exponent ? -exponent : exponent;
    return decimal;
}

char* copy(char* at, const char* from, size_t count) {
    std::memcpy(at, from, count);
    return at + count;
}

char* fill(char* at, char c, size_t count) {
    std::memset(at, c, count);
    return at + count;
}

char* write_positional(char* at, const Decimal& decimal) {
    if (decimal.exponent < 0) {
        at = copy(at, "0.", 2);
        at = fill(at, '0', static_cast<size_t>(-decimal.exponent - 1));
        return copy(at, decimal.digits, decimal.count);
    }
    size_t integral = static_cast<size_t>(decimal.exponent) + 1;
    if (decimal.count <= integral) {
        at = copy(at, decimal.digits, decimal.count);
        at = fill(at, '0', integral - decimal.count);
        return copy(at, ".0", 2);
    }
    at = copy(at, decimal.digits, integral);
    *at++ = '.';
    return copy(at, decimal.digits + integral, decimal.count - integral);
}

char* write_exponent_form(char* at, const Decimal& decimal) {
    *at++ = decimal.digits[0];
    if (decimal.count > 1) {
        *at++ = '.';
        at = copy(at, decimal.digits + 1, decimal.count - 1);
    }
    *at++ = 'e';
    *at++ = decimal.exponent < 0 ? '-' : '+';
    return std::to_chars(at, at + 4, std::abs(decimal.exponent)).ptr;
}

}  // namespace

char* write_number(char* at, double value) {
    if (std::signbit(value)) *at++ = '-';
    double magnitude = std::fabs(value);
    if (magnitude == 0.0) return copy(at, "0.0", 3);
    Decimal decimal = shortest_decimal(magnitude);
    if (decimal.exponent >= MIN_POSITIONAL_EXPONENT && decimal.exponent <= MAX_POSITIONAL_EXPONENT) {
        return write_positional(at, decimal);
    }
    return write_exponent_form(at, decimal);
}

}  // namespace zris::json
