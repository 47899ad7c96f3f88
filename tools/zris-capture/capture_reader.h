#pragma once
// Reads btsnoop (datalinks 1001, 1002 and 2001) and pcap (link type 201, either byte order,
// micro- or nanosecond timestamps) record by record, recognising the format by its first bytes.

#include <cstdint>
#include <span>
#include <string>

#include "capture_error.h"
#include "common/expected.h"
#include "hci_record.h"
#include "input_buffer.h"

namespace zris::capture {

enum class CaptureFormat : uint8_t { BtsnoopH1, BtsnoopH4, BtsnoopMonitor, PcapH4 };

// "btsnoop (datalink 1002)" and the like.
std::string format_name(CaptureFormat format);

// Room for the largest record: a full ACL packet plus the framing of every supported format.
inline constexpr size_t MAX_RECORD_LEN = 65535 + 64;

class CaptureReader {
public:
    // Reads and checks the file header.
    static Expected<CaptureReader, CaptureError> open(InputBuffer& input);

    enum class Step : uint8_t { Record, End };

    // The next record, End after the last one, or an error: a truncated last record, a length
    // that cannot be, or a read failure. The record's bytes stay valid until the next call.
    Expected<Step, CaptureError> next(HciRecord& record);

    CaptureFormat format() const { return format_; }

private:
    CaptureReader(InputBuffer& input, CaptureFormat format, bool big_endian, bool nanoseconds)
        : input_(&input), format_(format), big_endian_(big_endian), nanoseconds_(nanoseconds) {}

    // The next whole record (a header of `header_len` bytes whose u32 at `length_at` counts the
    // bytes after it), empty at the end of the input.
    Expected<std::span<const uint8_t>, CaptureError> peek_record(size_t header_len, size_t length_at);
    Expected<Step, CaptureError> next_btsnoop(HciRecord& record);
    Expected<Step, CaptureError> next_pcap(HciRecord& record);
    void fill_btsnoop_packet(uint32_t flags, std::span<const uint8_t> data, HciRecord& record) const;
    uint32_t pcap_u32(const uint8_t* bytes) const;

    InputBuffer* input_;
    CaptureFormat format_;
    bool big_endian_;   // pcap fields (btsnoop is always big-endian)
    bool nanoseconds_;  // pcap timestamp fraction
    size_t pending_consume_ = 0;
};

}  // namespace zris::capture
