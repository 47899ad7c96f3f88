/*
 * Parses a time window and a connection choice from text and tests link places against them.
 * Capture times become whole microseconds. Connections are written as an optional "hciN"
 * controller prefix followed by a decimal or 0x-hex connection number. `keeps` applies the window
 * as half-open, [from, to), and ignores the controller when none was chosen.
 */
#include "streams/message_selection.h"

#include <charconv>
#include <cstdint>

namespace zris::capture {

namespace {

constexpr size_t MAX_DECIMALS = 6;  // capture times are kept to the microsecond

template <class Number>
std::optional<Number> parse_digits(std::string_view digits, int base) {
    // Empty text, out-of-range values and any character left unparsed all yield nullopt.
    Number value{};
    if (digits.empty()) return std::nullopt;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

bool all_digits(std::string_view text) {
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// "0x0040" or "64", not "0040".
std::optional<uint32_t> parse_connection_number(std::string_view text) {
    // The size check requires at least one digit after "0x". A bare "0x" falls to the decimal path
    // and fails there.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        return parse_digits<uint32_t>(text.substr(2), 16);
    }
    // A decimal number may not start with 0, so "0040" is rejected rather than read as 40.
    if (!all_digits(text) || (text.size() > 1 && text[0] == '0')) return std::nullopt;
    return parse_digits<uint32_t>(text, 10);
}

}  // namespace

bool MessageSelection::keeps(const LinkPlace& place) const {
    if (from_us && place.time_us < *from_us) return false;
    if (to_us && place.time_us >= *to_us) return false;
    if (!connection) return true;
    if (connection->controller && place.controller != connection->controller) return false;
    return place.connection == connection->connection;
}

std::optional<int64_t> parse_capture_time(std::string_view text) {
    size_t point = text.find('.');
    std::string_view seconds = text.substr(0, point);
    std::string_view decimals = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    // Accepts "12" and "12.5" but rejects ".5" and more than six decimals. "12." is caught on the
    // next line.
    if (seconds.empty() || !all_digits(seconds) || !all_digits(decimals) || decimals.size() > MAX_DECIMALS) {
        return std::nullopt;
    }
    if (point != std::string_view::npos && decimals.empty()) return std::nullopt;
    auto whole = parse_digits<int64_t>(seconds, 10);
    // The bound keeps whole × 1000000 + 999999 within int64_t.
    if (!whole || *whole > INT64_MAX / 1000000 - 1) return std::nullopt;
    int64_t micros = 0;
    // Pads the decimals to six digits; "12.5" gives 12 × 1000000 + 500000 = 12500000 µs.
    for (size_t i = 0; i < MAX_DECIMALS; ++i) micros = micros * 10 + (i < decimals.size() ? decimals[i] - '0' : 0);
    return *whole * 1000000 + micros;
}

std::optional<ConnectionChoice> parse_connection_choice(std::string_view text) {
    ConnectionChoice choice;
    // The controller prefix ends at ':' or a space, as in "hci0:0x40" or "hci1 64". Its index may
    // not start with 0. Without the prefix the controller stays empty and any controller matches.
    if (text.substr(0, 3) == "hci") {
        size_t separator = text.find_first_of(": ");
        if (separator == std::string_view::npos) return std::nullopt;
        std::string_view index = text.substr(3, separator - 3);
        if (!all_digits(index) || (index.size() > 1 && index[0] == '0')) return std::nullopt;
        choice.controller = parse_digits<uint16_t>(index, 10);
        if (!choice.controller) return std::nullopt;
        text.remove_prefix(separator + 1);
    }
    auto number = parse_connection_number(text);
    if (!number) return std::nullopt;
    choice.connection = *number;
    return choice;
}

}  // namespace zris::capture
