#include "protocol/json/json_number.h"

#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>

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
    auto [end, error] = std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific);
    (void)error;  // 40 bytes hold every double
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

void append_positional(std::string& out, const Decimal& decimal) {
    std::string_view digits(decimal.digits, decimal.count);
    if (decimal.exponent < 0) {
        out.append("0.");
        out.append(static_cast<size_t>(-decimal.exponent - 1), '0');
        out.append(digits);
        return;
    }
    size_t integral = static_cast<size_t>(decimal.exponent) + 1;
    if (digits.size() <= integral) {
        out.append(digits);
        out.append(integral - digits.size(), '0');
        out.append(".0");
        return;
    }
    out.append(digits.substr(0, integral));
    out.push_back('.');
    out.append(digits.substr(integral));
}

void append_exponent_form(std::string& out, const Decimal& decimal) {
    out.push_back(decimal.digits[0]);
    if (decimal.count > 1) {
        out.push_back('.');
        out.append(decimal.digits + 1, decimal.count - 1);
    }
    out.push_back('e');
    out.push_back(decimal.exponent < 0 ? '-' : '+');
    char exponent[8];
    auto end = std::to_chars(exponent, exponent + sizeof exponent, std::abs(decimal.exponent)).ptr;
    out.append(exponent, end);
}

}  // namespace

void append_number(std::string& out, double value) {
    if (std::signbit(value)) out.push_back('-');
    double magnitude = std::fabs(value);
    if (magnitude == 0.0) {
        out.append("0.0");
        return;
    }
    Decimal decimal = shortest_decimal(magnitude);
    if (decimal.exponent >= MIN_POSITIONAL_EXPONENT && decimal.exponent <= MAX_POSITIONAL_EXPONENT) {
        append_positional(out, decimal);
    } else {
        append_exponent_form(out, decimal);
    }
}

}  // namespace zris::json
