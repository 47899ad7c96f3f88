#pragma once
// Opens a capture of any supported format, recognised by its first bytes, and hands back the
// reader of its records: btsnoop (datalinks 1001, 1002 and 2001); pcap and pcapng with the HCI link
// types 187, 201 and 254 or the link-layer ones 256 and 272 (packets sniffed over the air); and
// PacketLogger.

#include <memory>

#include "formats/record_reader.h"

namespace zris::capture {

// Reads and checks the file header.
Expected<std::unique_ptr<RecordReader>, CaptureError> open_capture(InputBuffer& input);

}  // namespace zris::capture
