#pragma once
// A connection as every per-connection table of the tool finds it again: the controller it went
// through and its ACL handle or access address.

#include <cstddef>
#include <cstdint>

#include "formats/capture_record.h"

namespace zris::capture {

struct ConnectionKey {
    ControllerIndex controller;
    uint32_t connection = 0;  // ACL connection handle, or the access address of a link-layer capture
    bool operator==(const ConnectionKey&) const = default;
};

struct ConnectionKeyHash {
    size_t operator()(const ConnectionKey& key) const {
        // No controller and controller 0 stay apart. The multiply spreads every bit upwards and the
        // fold brings the high half down, so a 32-bit size_t loses nothing of the key.
        uint64_t packed = uint64_t{key.controller ? *key.controller + 1u : 0u} << 32 | key.connection;
        uint64_t mixed = packed * 0x9E3779B97F4A7C15u;
        return static_cast<size_t>(mixed ^ mixed >> 32);
    }
};

}  // namespace zris::capture
