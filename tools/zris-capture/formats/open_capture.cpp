/*
 * Chooses a record reader from a capture's first bytes, trying btsnoop's magic, the pcapng section
 * header, the pcap magics and finally PacketLogger's checks on its first record, in that order.
 * The btsnoop, pcap and PacketLogger openers are handed the peeked head, and the btsnoop and pcap
 * ones check it and consume their file header before building a reader, so that reader starts at
 * the first record. The pcapng reader is built without consuming anything.
 */
#include "formats/open_capture.h"

#include <cstring>

#include "formats/btsnoop_reader.h"
#include "formats/link_types.h"
#include "formats/packet_logger_reader.h"
#include "formats/pcap_reader.h"
#include "formats/pcapng_reader.h"

namespace zris::capture {

namespace {

// Eight bytes, the closing NUL included.
constexpr uint8_t BTSNOOP_MAGIC[8] = {'b', 't', 's', 'n', 'o', 'o', 'p', 0};
constexpr const char* SUPPORTED_LINK_TYPES = "187, 201 and 254 (Bluetooth HCI), 256 and 272 (link layer) are";

Expected<std::unique_ptr<RecordReader>, CaptureError> open_btsnoop(InputBuffer& input, std::span<const uint8_t> head) {
    // The magic already matched, so a short header is a failure rather than another format.
    if (head.size() < BtsnoopReader::HEADER_LEN) return capture_failure(0, "truncated btsnoop header");
    uint32_t version = load_be32(head.data() + 8);
    if (version != 1) return capture_failure(8, concat("btsnoop version ", version, " is not supported (only 1 is)"));
    uint32_t datalink = load_be32(head.data() + 12);
    if (datalink != 1001 && datalink != 1002 && datalink != 2001) {
        return capture_failure(12, concat("btsnoop datalink ", datalink, " is not supported (1001, 1002 and 2001 are)"));
    }
    input.consume(BtsnoopReader::HEADER_LEN);
    return std::unique_ptr<RecordReader>(std::make_unique<BtsnoopReader>(input, datalink));
}

// A pcap file, if the magic says so; null otherwise.
Expected<std::unique_ptr<RecordReader>, CaptureError> open_pcap(InputBuffer& input, std::span<const uint8_t> head) {
    // The magic is loaded big-endian, so reading A1B2C3D4 means the file is big-endian; the
    // swapped magics mean little-endian, and the 3C4D ones nanosecond timestamps.
    CaptureByteOrder order{true};
    bool nanoseconds = false;
    switch (load_be32(head.data())) {
        case 0xA1B2C3D4: break;
        case 0xD4C3B2A1: order.big_endian = false; break;
        case 0xA1B23C4D: nanoseconds = true; break;
        case 0x4D3CB2A1: order.big_endian = false, nanoseconds = true; break;
        // A null reader, not an error, so that open_capture can go on to PacketLogger.
        default: return std::unique_ptr<RecordReader>();
    }
    if (head.size() < PcapReader::HEADER_LEN) return capture_failure(0, "truncated pcap header");
    // The upper bits may carry an FCS length; the link type is the low 16.
    uint32_t link_type = order.u32(head.data() + 20) & 0xFFFF;
    if (!is_supported_link_type(link_type)) {
        return capture_failure(20, concat("pcap link type ", link_type, " is not supported (", SUPPORTED_LINK_TYPES, ")"));
    }
    input.consume(PcapReader::HEADER_LEN);
    return std::unique_ptr<RecordReader>(std::make_unique<PcapReader>(input, order, nanoseconds, link_type));
}

}  // namespace

Expected<std::unique_ptr<RecordReader>, CaptureError> open_capture(InputBuffer& input) {
    // Peeks as many bytes as a pcap header; a shorter file yields fewer.
    auto head = input.peek(PcapReader::HEADER_LEN);
    // Checked before emptiness, so a failed read is not reported as an empty file.
    if (input.read_failed()) return capture_failure(0, "read error");
    if (head.empty()) return capture_failure(0, "empty file, not a capture");
    if (head.size() >= 8 && std::memcmp(head.data(), BTSNOOP_MAGIC, 8) == 0) return open_btsnoop(input, head);
    if (head.size() >= 4 && load_be32(head.data()) == PcapngReader::SECTION_HEADER) {
        return std::unique_ptr<RecordReader>(std::make_unique<PcapngReader>(input));
    }
    if (head.size() >= 4) {
        auto pcap = open_pcap(input, head);
        // An error or a reader ends the search; only a null reader falls through.
        if (!pcap || *pcap) return pcap;
    }
    if (auto order = PacketLoggerReader::recognise(head)) {
        return std::unique_ptr<RecordReader>(std::make_unique<PacketLoggerReader>(input, *order));
    }
    return capture_failure(0, "not a btsnoop, pcap, pcapng or PacketLogger capture (unrecognised first bytes)");
}

}  // namespace zris::capture
