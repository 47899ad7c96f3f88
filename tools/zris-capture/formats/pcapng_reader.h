#pragma once
// pcapng files: sections in either byte order, each with its interfaces (link type, timestamp
// resolution and offset), and their Enhanced and Simple Packet blocks. Every other block is
// skipped. A later section goes on with the connections of the earlier ones, so captures joined
// end to end read as one; its interfaces start afresh. The interface index is the controller.

#include <vector>

#include "formats/capture_byte_order.h"
#include "formats/record_reader.h"

namespace zris::capture {

class PcapngReader final : public RecordReader {
public:
    static constexpr uint32_t SECTION_HEADER = 0x0A0D0D0A;  // the same in either byte order

    explicit PcapngReader(InputBuffer& input) : RecordReader(input) {}
    std::string format_name() const override { return "pcapng"; }

    // Sections beyond this many interfaces are refused, against hostile files.
    static constexpr size_t MAX_INTERFACES = 1024;

private:
    struct Interface {
        uint32_t link_type = 0;
        uint8_t resolution = 6;  // if_tsresol: 10^-n seconds, or 2^-n with the top bit set
        int64_t offset_s = 0;    // if_tsoffset
    };

    Expected<ReadStep, CaptureError> read(CaptureRecord& record) override;
    // The next block's bytes, whole; empty at the end.
    Expected<std::span<const uint8_t>, CaptureError> peek_block(uint64_t offset);
    ReadProblem skip_block(uint64_t offset, uint32_t length);
    ReadProblem read_section_header(uint64_t offset, std::span<const uint8_t> block);
    ReadProblem read_interface(uint64_t offset, std::span<const uint8_t> block);
    ReadProblem read_enhanced_packet(uint64_t offset, std::span<const uint8_t> block, CaptureRecord& record);
    ReadProblem read_simple_packet(uint64_t offset, std::span<const uint8_t> block, CaptureRecord& record);
    const Interface* interface(uint32_t id) const { return id < interfaces_.size() ? &interfaces_[id] : nullptr; }

    CaptureByteOrder order_;
    std::vector<Interface> interfaces_;
    int64_t last_time_us_ = 0;  // Simple Packet blocks carry no time: they keep the last one seen
};

// A pcapng timestamp in units of `resolution` (if_tsresol), plus `offset_s` seconds, in
// microseconds since the Unix epoch. Wraps rather than overflows on nonsense.
int64_t pcapng_time_us(uint64_t timestamp, uint8_t resolution, int64_t offset_s);

}  // namespace zris::capture
