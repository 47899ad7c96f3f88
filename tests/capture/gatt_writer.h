#pragma once
// ATT PDUs of GATT discovery for test captures: characteristic declarations (Read By Type
// responses) and descriptor lists (Find Information responses), with UUIDs written out from
// their text.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "test_packet.h"

namespace zris::testing {

inline constexpr uint8_t OP_FIND_INFORMATION_REQUEST = 0x04, OP_FIND_INFORMATION_RESPONSE = 0x05,
                         OP_READ_BY_TYPE_REQUEST = 0x08, OP_READ_BY_TYPE_RESPONSE = 0x09;
inline constexpr uint16_t UUID_CHARACTERISTIC = 0x2803, UUID_CCCD = 0x2902;

// The 16 bytes of a 128-bit UUID as ATT carries them, least significant first.
inline std::array<uint8_t, 16> uuid128(std::string_view text) {
    std::array<uint8_t, 16> out{};
    std::string digits;
    for (char c : text) {
        if (c != '-') digits.push_back(c);
    }
    for (size_t i = 0; i < 16; ++i) out[15 - i] = static_cast<uint8_t>(std::stoi(digits.substr(2 * i, 2), nullptr, 16));
    return out;
}

inline std::vector<uint8_t> read_characteristics_request(uint16_t start, uint16_t end) {
    std::vector<uint8_t> pdu{OP_READ_BY_TYPE_REQUEST};
    detail::put_le(pdu, start, 2);
    detail::put_le(pdu, end, 2);
    detail::put_le(pdu, UUID_CHARACTERISTIC, 2);
    return pdu;
}

struct Declaration {
    uint16_t handle;
    uint8_t properties;
    uint16_t value_handle;
    std::array<uint8_t, 16> uuid;
};

inline std::vector<uint8_t> read_characteristics_response(const std::vector<Declaration>& declarations) {
    std::vector<uint8_t> pdu{OP_READ_BY_TYPE_RESPONSE, 21};
    for (const Declaration& d : declarations) {
        detail::put_le(pdu, d.handle, 2);
        pdu.push_back(d.properties);
        detail::put_le(pdu, d.value_handle, 2);
        pdu.insert(pdu.end(), d.uuid.begin(), d.uuid.end());
    }
    return pdu;
}

inline std::vector<uint8_t> find_information_request(uint16_t start, uint16_t end) {
    std::vector<uint8_t> pdu{OP_FIND_INFORMATION_REQUEST};
    detail::put_le(pdu, start, 2);
    detail::put_le(pdu, end, 2);
    return pdu;
}

// Format 1: handles with 16-bit UUIDs.
inline std::vector<uint8_t> find_information_response(const std::vector<std::pair<uint16_t, uint16_t>>& entries) {
    std::vector<uint8_t> pdu{OP_FIND_INFORMATION_RESPONSE, 1};
    for (const auto& [handle, uuid] : entries) {
        detail::put_le(pdu, handle, 2);
        detail::put_le(pdu, uuid, 2);
    }
    return pdu;
}

// Format 2: handles with 128-bit UUIDs.
inline std::vector<uint8_t> find_information_response(const std::vector<std::pair<uint16_t, std::array<uint8_t, 16>>>& entries) {
    std::vector<uint8_t> pdu{OP_FIND_INFORMATION_RESPONSE, 2};
    for (const auto& [handle, uuid] : entries) {
        detail::put_le(pdu, handle, 2);
        pdu.insert(pdu.end(), uuid.begin(), uuid.end());
    }
    return pdu;
}

}  // namespace zris::testing
