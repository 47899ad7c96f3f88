#pragma once
// One HCI packet as the test capture writers take it, and the byte helpers they share.

#include <cstdint>
#include <vector>

namespace zris::testing {

enum class H4Type : uint8_t { Command = 1, Acl = 2, Event = 4 };

struct TestPacket {
    int64_t time_us = 0;  // since the Unix epoch
    bool received = false;  // controller to host
    H4Type type = H4Type::Acl;
    std::vector<uint8_t> bytes;  // the HCI packet without its type byte
    uint16_t controller = 0;     // monitor captures and pcapng (the interface) only
};

namespace detail {
inline void put_be(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
inline void put_le(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
}  // namespace detail

}  // namespace zris::testing
