#pragma once
// Classic pcap files in either byte order, with micro- or nanosecond timestamps, of one of the
// HCI link types (187, 201, 254) or of the link-layer ones (256, 272).

#include "formats/capture_byte_order.h"
#include "formats/record_reader.h"

namespace zris::capture {

class PcapReader final : public RecordReader {
public:
    static constexpr size_t HEADER_LEN = 24;

    PcapReader(InputBuffer& input, CaptureByteOrder order, bool nanoseconds, uint32_t link_type)
        : RecordReader(input), order_(order), nanoseconds_(nanoseconds), link_type_(link_type) {}
    std::string format_name() const override { return concat("pcap (link type ", link_type_, ")"); }

private:
    Expected<ReadStep, CaptureError> read(CaptureRecord& record) override;

    CaptureByteOrder order_;
    bool nanoseconds_;  // the timestamp fraction's unit
    uint32_t link_type_;
};

}  // namespace zris::capture
