#pragma once
// PacketLogger files (.pklg), in either byte order: records of a length, a timestamp, a type byte
// and the HCI packet, with no file header. Records of types that carry no HCI (logs, notes,
// power and controller changes) come out as packets of type Other.

#include <optional>
#include <span>

#include "formats/capture_byte_order.h"
#include "formats/record_reader.h"

namespace zris::capture {

class PacketLoggerReader final : public RecordReader {
public:
    // The byte order when `head` (the first bytes of the input) starts with a plausible record.
    static std::optional<CaptureByteOrder> recognise(std::span<const uint8_t> head);

    PacketLoggerReader(InputBuffer& input, CaptureByteOrder order) : RecordReader(input), order_(order) {}
    std::string format_name() const override {
        return order_.big_endian ? "PacketLogger (big-endian)" : "PacketLogger (little-endian)";
    }

private:
    Expected<ReadStep, CaptureError> read(CaptureRecord& record) override;

    CaptureByteOrder order_;
};

}  // namespace zris::capture
