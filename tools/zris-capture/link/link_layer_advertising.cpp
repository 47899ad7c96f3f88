#include "link/link_layer_advertising.h"

#include <algorithm>

#include "link/advertising_data.h"
#include "common/byte_order.h"

namespace zris::capture {

namespace {

constexpr size_t PDU_HEADER_LEN = 2;
constexpr size_t ADDRESS_LEN = 6;

enum PduType : uint8_t {
    ADV_IND = 0,
    ADV_NONCONN_IND = 2,
    SCAN_RSP = 4,
    CONNECT_IND = 5,  // AUX_CONNECT_REQ on a secondary channel
    ADV_SCAN_IND = 6,
    ADV_EXT_IND = 7,  // and AUX_ADV_IND, AUX_SCAN_RSP, AUX_CHAIN_IND
};

// CONNECT_IND: the initiator's address, the advertiser's, then LLData from the access address.
constexpr size_t CONNECT_ADVERTISER = 6, CONNECT_ACCESS_ADDRESS = 12, CONNECT_MIN_LEN = 16;

// An extended header's flags announce its fields; AdvA, when there, comes first after them.
constexpr uint8_t EXT_HEADER_ADV_A = 0x01;

AddressBytes address_at(std::span<const uint8_t> bytes) {
    AddressBytes address;
    std::copy_n(bytes.begin(), address.size(), address.begin());
    return address;
}

void read_legacy(ControllerIndex controller, std::span<const uint8_t> payload, ConnectionSides& sides) {
    if (payload.size() < ADDRESS_LEN) return;
    if (auto side = side_in_advertising_data(payload.subspan(ADDRESS_LEN))) sides.advertised(controller, address_at(payload), *side);
}

// The common extended advertising payload: header length and mode, the extended header (flags,
// then the fields they announce, then ACAD), then the advertising data. Without AdvA there is no
// advertiser to name.
void read_extended(ControllerIndex controller, std::span<const uint8_t> payload, ConnectionSides& sides) {
    if (payload.empty()) return;
    size_t header_len = payload[0] & 0x3F;
    if (header_len == 0 || 1 + header_len > payload.size()) return;
    auto header = payload.subspan(1, header_len);
    if (!(header[0] & EXT_HEADER_ADV_A) || header.size() < 1 + ADDRESS_LEN) return;
    if (auto side = side_in_advertising_data(payload.subspan(1 + header_len))) {
        sides.advertised(controller, address_at(header.subspan(1)), *side);
    }
}

void read_connect(ControllerIndex controller, std::span<const uint8_t> payload, ConnectionSides& sides) {
    if (payload.size() < CONNECT_MIN_LEN) return;
    AddressBytes advertiser = address_at(payload.subspan(CONNECT_ADVERTISER));
    sides.connected(ConnectionKey{controller, load_le32(payload.data() + CONNECT_ACCESS_ADDRESS)},
                    std::span<const AddressBytes>(&advertiser, 1));
}

}  // namespace

void read_advertising_pdu(ControllerIndex controller, std::span<const uint8_t> pdu, ConnectionSides& sides) {
    if (pdu.size() < PDU_HEADER_LEN) return;
    auto payload = pdu.subspan(PDU_HEADER_LEN, std::min<size_t>(pdu[1], pdu.size() - PDU_HEADER_LEN));
    switch (pdu[0] & 0x0F) {
        case ADV_IND:
        case ADV_NONCONN_IND:
        case SCAN_RSP:
        case ADV_SCAN_IND: return read_legacy(controller, payload, sides);
        case ADV_EXT_IND: return read_extended(controller, payload, sides);
        case CONNECT_IND: return read_connect(controller, payload, sides);
        default: return;
    }
}

}  // namespace zris::capture
