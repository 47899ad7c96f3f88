#pragma once
// Advertising caught over the air: ADV_IND and its kin, legacy and extended, name an advertiser's
// side; a CONNECT_IND (or AUX_CONNECT_REQ) ties the connection's access address to the advertiser.

#include <cstdint>
#include <span>

#include "streams/connection_sides.h"

namespace zris::capture {

// An advertising-channel PDU from its header, its CRC checked; a malformed one is passed over.
void read_advertising_pdu(ControllerIndex controller, std::span<const uint8_t> pdu, ConnectionSides& sides);

}  // namespace zris::capture
