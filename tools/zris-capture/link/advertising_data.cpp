#include "link/advertising_data.h"

#include "common/byte_order.h"
#include "pressure/foot_side.h"

namespace zris::capture {

namespace {

constexpr uint8_t AD_MANUFACTURER_SPECIFIC = 0xFF;
constexpr size_t COMPANY_ID_LEN = 2;

}  // namespace

std::optional<DeviceId> side_in_advertising_data(std::span<const uint8_t> data) {
    ManufacturerData manufacturer_data;
    size_t at = 0;
    while (at < data.size()) {
        size_t length = data[at];  // counts the type byte and the data
        if (length == 0) break;    // the rest is padding
        if (length > data.size() - at - 1) break;
        auto structure = data.subspan(at + 1, length);
        at += 1 + length;
        if (structure[0] != AD_MANUFACTURER_SPECIFIC || structure.size() < 1 + COMPANY_ID_LEN) continue;
        auto payload = structure.subspan(1 + COMPANY_ID_LEN);
        // The first entry of a company stands, as a scanner that keeps one per company keeps it.
        manufacturer_data.emplace(load_le16(structure.data() + 1), std::vector<uint8_t>(payload.begin(), payload.end()));
    }
    auto side = parse_foot_side(manufacturer_data);
    if (!side) return std::nullopt;
    return static_cast<DeviceId>(*side);
}

}  // namespace zris::capture
