/*
 * Tells which foot an insole is from its advertised manufacturer bytes. The known company
 * identifiers are tried in order, and the first byte of each payload goes through side_of_code. A
 * bare payload gets a looser rule.
 */
#include "pressure/foot_side.h"

#include "protocol/insole_resp.h"

namespace zris {
namespace {

std::optional<uint8_t> side_of_code(uint8_t side_code) {
    switch (side_code) {
        case 1:
        case 2: return DEVICE_LEFT;
        case 3: return DEVICE_RIGHT;
        default: return std::nullopt;
    }
}

}  // namespace

std::optional<uint8_t> parse_foot_side(const ManufacturerData& manufacturer_data) {
    for (uint16_t company_id : INSOLE_MANUFACTURER_IDS) {
        auto entry = manufacturer_data.find(company_id);
        if (entry == manufacturer_data.end() || entry->second.empty()) continue;
        // An unrecognised code does not end the search, because the next identifier's payload may
        // still answer.
        if (auto side = side_of_code(entry->second.front())) return side;
    }
    return std::nullopt;
}

uint8_t foot_side_of_payload(std::span<const uint8_t> payload) {
    if (payload.empty()) return 0;
    return payload.front() == 3 ? DEVICE_RIGHT : DEVICE_LEFT;
}

}  // namespace zris
