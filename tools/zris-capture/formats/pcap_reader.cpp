/*
 * Reads classic pcap records one per call: peek_record takes the 16-byte record header, whose
 * captured length at byte 8 sizes the body, and leaves the whole record in the input window until
 * next() consumes it.
 */
#include "formats/pcap_reader.h"

#include "formats/link_types.h"

namespace zris::capture {

namespace {
constexpr size_t RECORD_HEADER_LEN = 16;
}  // namespace

Expected<ReadStep, CaptureError> PcapReader::read(CaptureRecord& record) {
    uint64_t offset = input().offset();
    auto whole = peek_record(RECORD_HEADER_LEN, [this](const uint8_t* header) { return order_.u32(header + 8); });
    if (!whole) return unexpected(whole.error());
    if (whole->empty()) return ReadStep::End;
    uint32_t seconds = order_.u32(whole->data());
    uint32_t fraction = order_.u32(whole->data() + 4);
    record = CaptureRecord{};
    record.offset = offset;
    // With nanoseconds_, 2 seconds and a fraction of 1500000 give 2001500 µs.
    record.time_us = int64_t{seconds} * 1000000 + (nanoseconds_ ? fraction / 1000 : fraction);
    fill_link_packet(link_type_, whole->subspan(RECORD_HEADER_LEN), std::nullopt, record);
    return ReadStep::Record;
}

}  // namespace zris::capture
