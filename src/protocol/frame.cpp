/*
 * Builds and checks link frames. encode_frame writes the header, payload and a trailing CRC-16.
 * view_frame checks received bytes in a fixed order, then hands them to split_frame, which reads
 * the header fields and payload span without checks. decode_frame copies that payload into an
 * owned Frame.
 */
#include "protocol/frame.h"

#include <algorithm>

#include "common/byte_order.h"
#include "common/text.h"
#include "protocol/crc.h"

namespace zris {

namespace {

constexpr size_t LENGTH_OFFSET = 6;
constexpr size_t IDS_OFFSET = 8;
constexpr size_t CRC_LEN = 2;
constexpr uint8_t DEFAULT_SRC_ID = 1;
constexpr uint8_t DEFAULT_DEST_ID = 2;  // the left insole
constexpr uint8_t DEFAULT_AUX_ID = 0;

void append_u16_le(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

}  // namespace

// The version and frame type keep FrameHeader's defaults, 2 and 0x21, so encode_frame writes these
// ids.
FrameHeader sender_header(uint8_t dest_id) {
    FrameHeader header;
    header.src_id = DEFAULT_SRC_ID;
    header.dest_id = dest_id;
    header.aux_id = DEFAULT_AUX_ID;
    return header;
}

// Eight bytes are the 4-byte magic, version, type and u16 length; version 2 adds three id bytes,
// giving 11.
size_t frame_header_len(uint8_t version) { return version == VERSION_WITH_IDS ? 11 : 8; }

std::string FrameError::message() const {
    switch (kind_) {
        case Kind::InvalidLength: return concat("invalid frame length: ", len_);
        case Kind::PayloadTooLarge: return concat("payload too large: ", len_, " > ", max_);
        case Kind::InvalidMagic: return "invalid magic bytes";
        case Kind::InvalidCrc:
            return concat("invalid crc16: expected ", hex(expected_, 4), ", calculated ", hex(calculated_, 4));
    }
    return {};
}

Expected<std::vector<uint8_t>, FrameError> encode_frame(std::span<const uint8_t> payload, const FrameHeader& header) {
    if (payload.size() > MAX_PAYLOAD_LEN) return unexpected(FrameError::payload_too_large(payload.size()));

    std::vector<uint8_t> frame;
    // For version 2 and a 5-byte payload this reserves 11 + 5 + 2 = 18 bytes.
    frame.reserve(frame_header_len(header.version) + payload.size() + CRC_LEN);
    frame.insert(frame.end(), FRAME_MAGIC.begin(), FRAME_MAGIC.end());
    frame.push_back(header.version);
    frame.push_back(header.frame_type);
    append_u16_le(frame, static_cast<uint16_t>(payload.size()));
    if (header.version == VERSION_WITH_IDS) {
        // An unset id falls back to its default, so a version 2 frame always carries three id
        // bytes; other versions drop ids even when set.
        frame.push_back(header.src_id.value_or(DEFAULT_SRC_ID));
        frame.push_back(header.dest_id.value_or(DEFAULT_DEST_ID));
        frame.push_back(header.aux_id.value_or(DEFAULT_AUX_ID));
    }
    frame.insert(frame.end(), payload.begin(), payload.end());
    // The CRC covers every byte written so far: magic, header and payload.
    append_u16_le(frame, crc16(frame));
    return frame;
}

FrameView split_frame(std::span<const uint8_t> candidate) {
    FrameView view;
    // No bounds checks: reading indices 4, 5 and 8 to 10 rests on the caller's precondition.
    view.header.version = candidate[4];
    view.header.frame_type = candidate[5];
    if (view.header.version == VERSION_WITH_IDS) {
        view.header.src_id = candidate[IDS_OFFSET];
        view.header.dest_id = candidate[IDS_OFFSET + 1];
        view.header.aux_id = candidate[IDS_OFFSET + 2];
    }
    size_t header_len = frame_header_len(view.header.version);
    view.payload = candidate.subspan(header_len, candidate.size() - header_len - CRC_LEN);
    return view;
}

Expected<FrameView, FrameError> view_frame(std::span<const uint8_t> candidate) {
    size_t n = candidate.size();
    if (n < MIN_FRAME_LEN) return unexpected(FrameError::invalid_length(n));
    if (!std::equal(FRAME_MAGIC.begin(), FRAME_MAGIC.end(), candidate.begin())) {
        return unexpected(FrameError::invalid_magic());
    }
    size_t payload_len = load_le16(&candidate[LENGTH_OFFSET]);
    if (payload_len > MAX_PAYLOAD_LEN) return unexpected(FrameError::payload_too_large(payload_len));
    size_t crc_offset = frame_header_len(candidate[4]) + payload_len;
    // The total must match exactly. For example, version 2 with length field 3 needs 11 + 3 + 2 =
    // 16 bytes. This check also keeps the CRC read below in bounds.
    if (n != crc_offset + CRC_LEN) return unexpected(FrameError::invalid_length(n));

    uint16_t stored = load_le16(&candidate[crc_offset]);
    uint16_t computed = crc16(candidate.first(crc_offset));
    if (stored != computed) return unexpected(FrameError::invalid_crc(stored, computed));
    return split_frame(candidate);
}

Expected<Frame, FrameError> decode_frame(std::span<const uint8_t> candidate) {
    auto view = view_frame(candidate);
    if (!view) return unexpected(view.error());
    return Frame{view->header, std::vector<uint8_t>(view->payload.begin(), view->payload.end())};
}

}  // namespace zris
