#pragma once
// The link frame: "VLMR", version, type, u16 LE payload length, three id bytes when the version is
// 2, the payload, and a CRC-16/MODBUS of everything before it (u16 LE).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/expected.h"

namespace zris {

inline constexpr std::array<uint8_t, 4> FRAME_MAGIC{'V', 'L', 'M', 'R'};
inline constexpr size_t MAX_PAYLOAD_LEN = 16384;
inline constexpr size_t MIN_FRAME_LEN = 10;  // header without ids, empty payload, CRC
inline constexpr uint8_t VERSION_WITH_IDS = 2;
inline constexpr uint8_t REQUEST_FRAME_TYPE = 0x21;

struct FrameHeader {
    std::optional<uint8_t> src_id;  // ids exist on the wire only when version is 2
    std::optional<uint8_t> dest_id;
    std::optional<uint8_t> aux_id;
    uint8_t version = VERSION_WITH_IDS;
    uint8_t frame_type = REQUEST_FRAME_TYPE;

    bool operator==(const FrameHeader&) const = default;
};

// The header every sender of this kit uses: source 1, the addressed insole, aux 0, version 2, type 0x21.
FrameHeader sender_header(uint8_t dest_id);

// Bytes before the payload: 11 for version 2, else 8.
size_t frame_header_len(uint8_t version);

class FrameError {
public:
    enum class Kind { InvalidLength, PayloadTooLarge, InvalidMagic, InvalidCrc };

    static FrameError invalid_length(size_t len) { return {Kind::InvalidLength, len, 0, 0, 0}; }
    static FrameError payload_too_large(size_t len) { return {Kind::PayloadTooLarge, len, MAX_PAYLOAD_LEN, 0, 0}; }
    static FrameError invalid_magic() { return {Kind::InvalidMagic, 0, 0, 0, 0}; }
    static FrameError invalid_crc(uint16_t expected, uint16_t calculated) {
        return {Kind::InvalidCrc, 0, 0, expected, calculated};
    }

    Kind kind() const { return kind_; }
    size_t len() const { return len_; }
    size_t max() const { return max_; }
    uint16_t expected() const { return expected_; }      // the CRC stored in the frame
    uint16_t calculated() const { return calculated_; }  // the CRC of the received bytes
    std::string message() const;

    bool operator==(const FrameError&) const = default;

private:
    FrameError(Kind kind, size_t len, size_t max, uint16_t expected, uint16_t calculated)
        : kind_(kind), len_(len), max_(max), expected_(expected), calculated_(calculated) {}

    Kind kind_;
    size_t len_;
    size_t max_;
    uint16_t expected_;
    uint16_t calculated_;
};

// A validated frame whose payload still lives in the caller's bytes.
struct FrameView {
    FrameHeader header;
    std::span<const uint8_t> payload;
};

struct Frame {
    FrameHeader header;
    std::vector<uint8_t> payload;
};

// Fails only with PayloadTooLarge. One allocation, sized to the frame.
Expected<std::vector<uint8_t>, FrameError> encode_frame(std::span<const uint8_t> payload, const FrameHeader& header);

// Validates one candidate frame (length, magic, length field, total length, CRC; first failure wins).
// The payload of the result points into `candidate`.
Expected<FrameView, FrameError> view_frame(std::span<const uint8_t> candidate);

// Splits a candidate into header and payload without looking at the CRC, for a caller that still
// wants the contents of a frame whose CRC failed. Precondition: the candidate passed every check of
// view_frame before the CRC (at least 10 bytes, magic, length field in range, total length agrees).
FrameView split_frame(std::span<const uint8_t> candidate);

Expected<Frame, FrameError> decode_frame(std::span<const uint8_t> candidate);

}  // namespace zris
