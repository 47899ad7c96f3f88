#pragma once
// Small text pieces every output of the tool shares.

#include <charconv>
#include <cstdint>
#include <string>

#include "att_extractor.h"
#include "common/text.h"

namespace zris::capture {

// Seconds since the Unix epoch with six decimals: "1765560000.000250".
inline void append_capture_time(std::string& out, int64_t time_us) {
    uint64_t magnitude = time_us < 0 ? 0 - static_cast<uint64_t>(time_us) : static_cast<uint64_t>(time_us);
    if (time_us < 0) out.push_back('-');
    detail::append(out, magnitude / 1000000);
    char fraction[6];
    uint64_t micros = magnitude % 1000000;
    for (int i = 5; i >= 0; --i, micros /= 10) fraction[i] = static_cast<char>('0' + micros % 10);
    out.push_back('.');
    out.append(fraction, 6);
}

// The shortest text that reads back as the same float.
inline void append_float(std::string& out, float value) {
    char digits[32];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, static_cast<size_t>(end - digits));
}

// "0x0040", and "hci1 0x0040" when the capture holds more than the first controller.
inline std::string connection_name(uint16_t controller, uint32_t connection) {
    std::string name = controller == 0 ? std::string() : concat("hci", controller, " ");
    name += concat(hex(connection, connection > 0xFFFF ? 8 : 4));
    return name;
}

}  // namespace zris::capture
