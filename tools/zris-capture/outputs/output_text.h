#pragma once
// Small text pieces every output of the tool shares.

#include <charconv>
#include <cstdint>
#include <string>

#include "link/att_extractor.h"
#include "common/text.h"
#include "link/link_layer_tracker.h"

namespace zris::capture {

// Seconds since the Unix epoch with six decimals: "1765560000.000250".
template <TextSink Out>
void append_capture_time(Out& out, int64_t time_us) {
    char text[32];  // a sign, 13 digits of seconds, the point and 6 decimals
    char* at = text;
    uint64_t magnitude = time_us < 0 ? 0 - static_cast<uint64_t>(time_us) : static_cast<uint64_t>(time_us);
    if (time_us < 0) *at++ = '-';
    at = std::to_chars(at, text + sizeof text, magnitude / 1000000).ptr;
    *at++ = '.';
    uint64_t micros = magnitude % 1000000;
    for (int i = 5; i >= 0; --i, micros /= 10) at[i] = static_cast<char>('0' + micros % 10);
    out.append(std::string_view(text, static_cast<size_t>(at + 6 - text)));
}

// The shortest text that reads back as the same float.
inline void append_float(std::string& out, float value) {
    char digits[32];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, static_cast<size_t>(end - digits));
}

// The shortest text that reads back as the same double.
inline void append_double(std::string& out, double value) {
    char digits[32];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, static_cast<size_t>(end - digits));
}

// "0x0040", and "hci1 0x0040" where the format names controllers.
inline std::string connection_name(const ControllerIndex& controller, uint32_t connection) {
    std::string name = controller ? concat("hci", *controller, " ") : std::string();
    name += concat(hex(connection, connection > 0xFFFF ? 8 : 4));
    return name;
}

// Most significant byte first, as devices show them: "C0:11:22:33:44:55 (random)".
inline std::string device_address_text(const DeviceAddress& address) {
    std::string text;
    for (size_t i = address.bytes.size(); i-- > 0;) {
        detail::append(text, HexBytes{std::span(&address.bytes[i], 1)});
        if (i > 0) text.push_back(':');
    }
    return text + (address.random ? " (random)" : " (public)");
}

}  // namespace zris::capture
