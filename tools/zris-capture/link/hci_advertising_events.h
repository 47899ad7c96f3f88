#pragma once
// What the controller tells the host of advertising and of connections it set up: LE Advertising
// Reports (legacy and extended) name an advertiser's side, LE Connection Complete (legacy and
// enhanced) ties a connection handle to its peer's address.

#include "formats/capture_record.h"
#include "streams/connection_sides.h"

namespace zris::capture {

// An HCI event; any other than those above is passed over, and so is a malformed one.
void read_advertising_event(const CaptureRecord& event, ConnectionSides& sides);

}  // namespace zris::capture
