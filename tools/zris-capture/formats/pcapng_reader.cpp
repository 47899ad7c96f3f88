/*
 * Reads pcapng blocks until one yields a packet record. peek_block sets the byte order at each
 * section header, checks each block's length fields and streams unwanted blocks past, so read only
 * meets section, interface, Enhanced and Simple Packet blocks. Section headers empty interfaces_
 * and interface blocks append to it. Packet blocks look up their interface there for link type and
 * time units. Packet blocks stay in the window until the next call; the others are consumed at
 * once and the loop goes on.
 */
#include "formats/pcapng_reader.h"

#include <algorithm>

#include "formats/link_types.h"

namespace zris::capture {

namespace {

enum BlockType : uint32_t { INTERFACE_DESCRIPTION = 1, SIMPLE_PACKET = 3, ENHANCED_PACKET = 6 };
constexpr uint32_t BYTE_ORDER_MAGIC = 0x1A2B3C4D;
constexpr size_t BLOCK_HEADER_LEN = 8;   // type and length
constexpr size_t BLOCK_TRAILER_LEN = 4;  // the length again
constexpr size_t SECTION_FIXED_LEN = 16;      // magic, versions, section length
constexpr size_t INTERFACE_FIXED_LEN = 8;     // link type, reserved, snap length
constexpr size_t ENHANCED_FIXED_LEN = 20;     // interface, timestamp, captured and original lengths
constexpr size_t SIMPLE_FIXED_LEN = 4;        // original length
// Unwanted blocks are consumed in pieces of at most 64 KiB, so no window ever has to hold one
// whole.
constexpr size_t SKIP_STEP = 1 << 16;

enum OptionCode : uint16_t { OPT_END = 0, IF_TSRESOL = 9, IF_TSOFFSET = 14, EPB_FLAGS = 2 };

// Option values are padded to 4 bytes: 5 becomes 8, 8 stays 8.
size_t padded(size_t n) { return (n + 3) & ~size_t{3}; }

// Calls `visit(code, value)` for each option in `options` until the end marker or the end.
template <class Visit>
void for_each_option(CaptureByteOrder order, std::span<const uint8_t> options, Visit visit) {
    while (options.size() >= 4) {
        uint16_t code = order.u16(options.data());
        size_t length = order.u16(options.data() + 2);
        // A value running past the span ends the whole list, so the options before it still count.
        if (code == OPT_END || options.size() - 4 < length) return;
        visit(code, options.subspan(4, length));
        // min stops a last option with cut-short padding from stepping past the end: 7 bytes left
        // with length 3 would step 8, so the span becomes empty.
        options = options.subspan(std::min(options.size(), 4 + padded(length)));
    }
}

// Callers keep n at most 19, the largest power of ten a uint64_t holds.
uint64_t ten_to(unsigned n) {
    uint64_t value = 1;
    while (n-- > 0) value *= 10;
    return value;
}

}  // namespace

// n is the low 7 bits of if_tsresol. For 2^-10, timestamp 3584 splits into 3 whole seconds and
// fraction 512, and 512 * 10^6 >> 10 is 500000, giving 3500000 µs. For 10^-3 the count is
// multiplied by 1000; for 10^-9 it is divided by 1000.
int64_t pcapng_time_us(uint64_t timestamp, uint8_t resolution, int64_t offset_s) {
    unsigned n = resolution & 0x7F;
    uint64_t micros;
    if (resolution & 0x80) {  // 2^-n seconds
        unsigned shift = std::min(n, 63u);
        uint64_t fraction = timestamp & ((uint64_t{1} << shift) - 1);
        // 10^6 needs 20 bits, so a fraction of at most 44 bits cannot overflow when scaled.
        unsigned kept = std::min(shift, 44u);
        // Past 44 bits the lowest fraction bits are dropped; together they weigh less than a
        // microsecond.
        fraction >>= shift - kept;
        micros = (timestamp >> shift) * 1000000 + ((fraction * 1000000) >> kept);
    } else if (n <= 6) {
        micros = timestamp * ten_to(6 - n);
    } else {
        // Past 10^-25 the divisor would exceed 10^19, and any uint64_t timestamp divided by more
        // than that is 0.
        micros = n - 6 > 19 ? 0 : timestamp / ten_to(n - 6);
    }
    return static_cast<int64_t>(micros + static_cast<uint64_t>(offset_s) * 1000000);
}

Expected<ReadStep, CaptureError> PcapngReader::read(CaptureRecord& record) {
    for (;;) {
        auto block = peek_block(input().offset());
        if (!block) return unexpected(block.error());
        if (block->empty()) return ReadStep::End;
        uint64_t offset = input().offset();  // past any blocks skipped
        uint32_t type = order_.u32(block->data());
        ReadProblem problem;
        switch (type) {
            case SECTION_HEADER: problem = read_section_header(offset, *block); break;
            case INTERFACE_DESCRIPTION: problem = read_interface(offset, *block); break;
            case ENHANCED_PACKET:
            case SIMPLE_PACKET:
                record = CaptureRecord{};
                record.offset = offset;
                problem = type == ENHANCED_PACKET ? read_enhanced_packet(offset, *block, record)
                                                  : read_simple_packet(offset, *block, record);
                if (problem) return unexpected(std::move(*problem));
                // Consumption waits for next() because the record's packet span points into this
                // block.
                consume_on_next(block->size());
                return ReadStep::Record;
            default: break;
        }
        if (problem) return unexpected(std::move(*problem));
        input().consume(block->size());
    }
}

// Every unwanted block before the next wanted one is consumed first, and offset follows the skips
// so errors point at the right block.
Expected<std::span<const uint8_t>, CaptureError> PcapngReader::peek_block(uint64_t offset) {
    for (;;) {
        auto header = input().peek(BLOCK_HEADER_LEN + 4);
        if (input().read_failed()) return capture_failure(offset, "read error");
        if (header.empty()) return header;
        if (header.size() < BLOCK_HEADER_LEN) return truncated_record(offset, BLOCK_HEADER_LEN, header.size());
        // Read big-endian because 0x0A0D0D0A is the same in either order; any other type is read
        // again once the order is settled.
        uint32_t type = load_be32(header.data());
        if (type == SECTION_HEADER) {  // its magic decides the byte order of everything up to the next
            if (header.size() < BLOCK_HEADER_LEN + 4) return truncated_record(offset, BLOCK_HEADER_LEN + 4, header.size());
            uint32_t magic = load_be32(header.data() + BLOCK_HEADER_LEN);
            if (magic != BYTE_ORDER_MAGIC && load_le32(header.data() + BLOCK_HEADER_LEN) != BYTE_ORDER_MAGIC) {
                return capture_failure(offset + BLOCK_HEADER_LEN, concat("pcapng byte-order magic ", hex(magic, 8), " is neither order of 0x1a2b3c4d"));
            }
            order_.big_endian = magic == BYTE_ORDER_MAGIC;
        }
        uint32_t length = order_.u32(header.data() + 4);
        if (length < BLOCK_HEADER_LEN + BLOCK_TRAILER_LEN || length % 4 != 0) {
            return capture_failure(offset + 4, concat("pcapng block length ", length, " is not a multiple of 4 of at least 12"));
        }
        type = order_.u32(header.data());
        bool wanted = type == SECTION_HEADER || type == INTERFACE_DESCRIPTION || type == ENHANCED_PACKET || type == SIMPLE_PACKET;
        if (!wanted) {
            if (auto problem = skip_block(offset, length)) return unexpected(std::move(*problem));
            offset = input().offset();
            continue;
        }
        // A wanted block must fit the input window in one piece, since its bytes are handed out in
        // place.
        if (length > MAX_RECORD_LEN) {
            return capture_failure(offset + 4, concat("pcapng block length ", length, " is beyond the ", MAX_RECORD_LEN,
                                                         " bytes a section, interface or packet block may take"));
        }
        auto block = input().peek(length);
        if (input().read_failed()) return capture_failure(offset, "read error");
        if (block.size() < length) return truncated_record(offset, length, block.size());
        if (order_.u32(block.data() + length - BLOCK_TRAILER_LEN) != length) {
            return capture_failure(offset + length - BLOCK_TRAILER_LEN, "pcapng block length at its end differs from its start");
        }
        return block;
    }
}

// Consumes length bytes in SKIP_STEP pieces; an empty peek means the input ended inside the block,
// reported with how many bytes were there.
ReadProblem PcapngReader::skip_block(uint64_t offset, uint32_t length) {
    // Blocks skipped may be larger than the input window: they go in steps.
    for (size_t left = length; left > 0;) {
        auto step = input().peek(std::min(left, SKIP_STEP));
        if (input().read_failed()) return CaptureError{offset, "read error"};
        if (step.empty()) return truncation(offset, length, length - left);
        input().consume(step.size());
        left -= step.size();
    }
    return std::nullopt;
}

// Needs 28 bytes: header, magic, versions, section length and trailer. Interface indices restart
// at 0 here, while last_time_us_ carries on.
ReadProblem PcapngReader::read_section_header(uint64_t offset, std::span<const uint8_t> block) {
    if (block.size() < BLOCK_HEADER_LEN + SECTION_FIXED_LEN + BLOCK_TRAILER_LEN) {
        return CaptureError{offset, "pcapng section header block too short"};
    }
    uint16_t major = order_.u16(block.data() + BLOCK_HEADER_LEN + 4);
    if (major != 1) return CaptureError{offset + BLOCK_HEADER_LEN + 4, concat("pcapng version ", major, " is not supported (only 1 is)")};
    interfaces_.clear();
    return std::nullopt;
}

// Needs 20 bytes: header, link type, reserved, snap length and trailer. Options left unset keep
// microseconds and no offset.
ReadProblem PcapngReader::read_interface(uint64_t offset, std::span<const uint8_t> block) {
    if (block.size() < BLOCK_HEADER_LEN + INTERFACE_FIXED_LEN + BLOCK_TRAILER_LEN) {
        return CaptureError{offset, "pcapng interface description block too short"};
    }
    if (interfaces_.size() >= MAX_INTERFACES) {
        return CaptureError{offset, concat("more than ", MAX_INTERFACES, " interfaces in one pcapng section")};
    }
    Interface described;
    described.link_type = order_.u16(block.data() + BLOCK_HEADER_LEN);
    auto options = block.subspan(BLOCK_HEADER_LEN + INTERFACE_FIXED_LEN);
    options = options.first(options.size() - BLOCK_TRAILER_LEN);
    for_each_option(order_, options, [&](uint16_t code, std::span<const uint8_t> value) {
        if (code == IF_TSRESOL && value.size() >= 1) described.resolution = value[0];
        if (code == IF_TSOFFSET && value.size() >= 8) described.offset_s = static_cast<int64_t>(order_.u64(value.data()));
    });
    interfaces_.push_back(described);
    return std::nullopt;
}

// The body holds interface id, timestamp halves (high word first), captured and original lengths,
// packet data padded to 4, then options.
ReadProblem PcapngReader::read_enhanced_packet(uint64_t offset, std::span<const uint8_t> block,
                                                                CaptureRecord& record) {
    auto body = block.subspan(BLOCK_HEADER_LEN, block.size() - BLOCK_HEADER_LEN - BLOCK_TRAILER_LEN);
    if (body.size() < ENHANCED_FIXED_LEN) return CaptureError{offset, "pcapng enhanced packet block too short"};
    uint32_t id = order_.u32(body.data());
    const Interface* from = interface(id);
    if (from == nullptr) return CaptureError{offset + BLOCK_HEADER_LEN, concat("packet of interface ", id, ", which no interface block describes")};
    uint32_t captured = order_.u32(body.data() + 12);
    if (captured > body.size() - ENHANCED_FIXED_LEN) {
        return CaptureError{offset + BLOCK_HEADER_LEN + 12, concat("packet of ", captured, " bytes overruns its block")};
    }
    uint64_t timestamp = uint64_t{order_.u32(body.data() + 4)} << 32 | order_.u32(body.data() + 8);
    record.time_us = pcapng_time_us(timestamp, from->resolution, from->offset_s);
    last_time_us_ = record.time_us;
    record.controller = static_cast<uint16_t>(id);
    // Options start after the padded data: 5 captured bytes put them at 20 + 8 = 28.
    auto options = body.subspan(std::min(body.size(), ENHANCED_FIXED_LEN + padded(captured)));
    std::optional<Direction> direction;
    for_each_option(order_, options, [&](uint16_t code, std::span<const uint8_t> value) {
        if (code != EPB_FLAGS || value.size() < 4) return;
        // The low two flag bits give the direction: 1 inbound, 2 outbound; 0 or 3 leave it unset.
        uint32_t inbound_outbound = order_.u32(value.data()) & 3;
        if (inbound_outbound == 1) direction = Direction::InsoleToHost;
        if (inbound_outbound == 2) direction = Direction::HostToInsole;
    });
    fill_link_packet(from->link_type, body.subspan(ENHANCED_FIXED_LEN, captured), direction, record);
    return std::nullopt;
}

// Uses interface 0's link type and the time of the last Enhanced Packet, or 0 before any.
ReadProblem PcapngReader::read_simple_packet(uint64_t offset, std::span<const uint8_t> block,
                                                              CaptureRecord& record) {
    auto body = block.subspan(BLOCK_HEADER_LEN, block.size() - BLOCK_HEADER_LEN - BLOCK_TRAILER_LEN);
    if (body.size() < SIMPLE_FIXED_LEN) return CaptureError{offset, "pcapng simple packet block too short"};
    const Interface* from = interface(0);
    if (from == nullptr) return CaptureError{offset, "simple packet before any interface block"};
    // The block stores only the original length; the packet is what the body holds up to it, so an
    // original 100 in a 64-byte body gives 60 bytes.
    size_t captured = std::min<size_t>(order_.u32(body.data()), body.size() - SIMPLE_FIXED_LEN);
    record.time_us = last_time_us_;
    record.controller = 0;
    fill_link_packet(from->link_type, body.subspan(SIMPLE_FIXED_LEN, captured), std::nullopt, record);
    return std::nullopt;
}

}  // namespace zris::capture
