/*
 * Converts between space-separated hex text and byte vectors for tests. On well-formed input
 * hex_bytes and hex_string undo each other, and hex_string always writes upper-case pairs.
 */
#pragma once
// Byte-level helpers for tests: hex in, hex out.

#include <cstdint>
#include <string>
#include <vector>

namespace zris::testing {

// "08 01 60 01" (blanks optional) -> bytes.
inline std::vector<uint8_t> hex_bytes(const std::string& text) {
    std::vector<uint8_t> out;
    std::string digits;
    for (char c : text) {
        if (c == ' ') continue;
        digits.push_back(c);
        // A pair is built across blanks, so "0 8" reads as 0x08, and a trailing odd digit never
        // completes a pair and is dropped.
        if (digits.size() == 2) {
            out.push_back(static_cast<uint8_t>(std::stoul(digits, nullptr, 16)));
            digits.clear();
        }
    }
    return out;
}

// Bytes -> "08 01 60 01".
inline std::string hex_string(const std::vector<uint8_t>& bytes) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string out;
    for (uint8_t byte : bytes) {
        if (!out.empty()) out.push_back(' ');
        out.push_back(DIGITS[byte >> 4]);
        out.push_back(DIGITS[byte & 0xF]);
    }
    return out;
}

}  // namespace zris::testing
