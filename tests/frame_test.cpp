/*
 * Checks the frame codec and its CRCs. The CRC suite runs each available path against known check
 * values and against bit-at-a-time reference loops. The frame tests encode and decode a fixed
 * battery frame and an empty version 1 frame, and pin each FrameError text, the 16384-byte payload
 * limit and the order in which decode_frame rejects bad candidates. They also pin view_frame,
 * which refuses a bad CRC, against split_frame, which opens the candidate anyway. The cases show
 * the layout: magic in bytes 0 to 3, version at 4, a little-endian payload length at 6 and 7,
 * three id bytes from 8 in version 2 only, and a two-byte CRC at the end.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/crc.h"
#include "protocol/frame.h"

namespace zris {
namespace {

using Bytes = std::vector<uint8_t>;

// Copies the characters without a terminator, so "123456789" gives nine bytes.
Bytes ascii(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The battery request to the left insole: msg_id 1, get_battery set.
const Bytes BATTERY_PAYLOAD{0x08, 0x01, 0x60, 0x01};
// Seventeen bytes: the 13 bytes a version 2 frame adds around its payload, plus the four payload
// bytes.
const Bytes BATTERY_FRAME{0x56, 0x4C, 0x4D, 0x52, 0x02, 0x21, 0x04, 0x00, 0x01,
                          0x02, 0x00, 0x08, 0x01, 0x60, 0x01, 0xCD, 0x12};
// Ten bytes, the whole overhead of a frame without id bytes, with an empty payload.
const Bytes EMPTY_VERSION_1_FRAME{0x56, 0x4C, 0x4D, 0x52, 0x01, 0x21, 0x00, 0x00, 0xAF, 0x3E};

// Starts from sender_header(3), so the ids are set, and overrides only version and frame type. The
// round-trip test relies on the ids being present in the input.
FrameHeader header_with(uint8_t version, uint8_t frame_type) {
    FrameHeader header = sender_header(3);
    header.version = version;
    header.frame_type = frame_type;
    return header;
}

// Records a failure through EXPECT but still returns an empty vector, so the calling test keeps
// running and also reports the later mismatch.
Bytes encoded(std::span<const uint8_t> payload, const FrameHeader& header) {
    auto frame = encode_frame(payload, header);
    EXPECT_TRUE(frame.has_value());
    return frame ? *frame : Bytes{};
}

// Reflected CRC-16 with polynomial 0xA001, starting at 0xFFFF with no final inversion, one bit per
// step. It is independent of any table or CPU feature.
uint16_t bitwise_crc16(std::span<const uint8_t> bytes) {
    uint16_t crc = 0xFFFF;
    for (uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}

// Reflected CRC-32 with polynomial 0xEDB88320, starting at all ones and inverted at the end.
uint32_t bitwise_crc32(std::span<const uint8_t> bytes) {
    uint32_t crc = 0xFFFFFFFF;
    for (uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
    }
    return ~crc;
}

// Each path this CPU runs, the table everywhere, carry-less folding where the CPU has it, answers
// the same tables.
class Crc : public ::testing::TestWithParam<CrcPath> {
protected:
    // On CPUs without the instruction the carry-less case is skipped rather than failed, so the
    // table path is still checked there.
    void SetUp() override {
        if (GetParam() == CrcPath::carryless && !has_carryless_crc()) GTEST_SKIP() << "no carry-less multiply here";
    }
    uint16_t crc16_of(std::span<const uint8_t> bytes) const { return crc16_on(GetParam(), bytes); }
    uint32_t crc32_of(std::span<const uint8_t> bytes) const { return crc32_on(GetParam(), bytes); }
};

TEST_P(Crc, KnownValues) {
    struct Case {
        Bytes input;
        uint16_t crc16;
        uint32_t crc32;
    };
    // Empty input returns the starting value. For CRC-16, which has no final inversion, that is
    // 0xFFFF. For CRC-32 it is 0, because the final inversion undoes the all-ones start.
    const Case cases[] = {
        {ascii("123456789"), 0x4B37, 0xCBF43926},
        {{}, 0xFFFF, 0x00000000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(crc16_of(c.input), c.crc16) << c.input.size() << " bytes";
        EXPECT_EQ(crc32_of(c.input), c.crc32) << c.input.size() << " bytes";
    }
    EXPECT_EQ(crc32_of(Bytes(1000, 0)), 0x060B1780u);  // a firmware image of 1000 zero bytes
}

// Every path must agree with the textbook bit loop for every length and alignment: the sliced
// loops with their tails shorter than one slice, and from 64 bytes the carry-less folding with its
// lanes, its single blocks and its table-driven tail.
TEST_P(Crc, MatchesBitwiseReference) {
    // The fixed seed makes the data and offsets the same on every run, so a failing length can be
    // replayed.
    std::mt19937 random(12345);
    // 420 bytes cover the longest span: 400 bytes at an offset of up to 7.
    Bytes buffer(420);
    for (auto& byte : buffer) byte = static_cast<uint8_t>(random());
    for (size_t len = 0; len <= 400; ++len) {
        size_t offset = random() % 8;
        std::span<const uint8_t> bytes(buffer.data() + offset, len);
        ASSERT_EQ(crc16_of(bytes), bitwise_crc16(bytes)) << "length " << len << " offset " << offset;
        ASSERT_EQ(crc32_of(bytes), bitwise_crc32(bytes)) << "length " << len << " offset " << offset;
    }
}

// The name generator yields the suffixes table and carryless, so a test filter can pick one path.
INSTANTIATE_TEST_SUITE_P(Paths, Crc, ::testing::Values(CrcPath::table, CrcPath::carryless),
                         [](const auto& info) { return info.param == CrcPath::table ? "table" : "carryless"; });

TEST(FrameError, Messages) {
    struct Case {
        FrameError error;
        std::string text;
    };
    // CRC values print as four uppercase, zero-padded hex digits, the expected value first. The
    // size error states the 16384 limit.
    const Case cases[] = {
        {FrameError::invalid_length(9), "invalid frame length: 9"},
        {FrameError::payload_too_large(16385), "payload too large: 16385 > 16384"},
        {FrameError::invalid_magic(), "invalid magic bytes"},
        {FrameError::invalid_crc(0x12CD, 0x00A5), "invalid crc16: expected 0x12CD, calculated 0x00A5"},
        {FrameError::invalid_crc(0x0000, 0xFFFF), "invalid crc16: expected 0x0000, calculated 0xFFFF"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.text);
}

TEST(EncodeFrame, BatteryAndEmptyVersion1Frames) {
    EXPECT_EQ(encoded(BATTERY_PAYLOAD, sender_header(2)), BATTERY_FRAME);
    // Version 1 has no id bytes, whatever the header holds.
    EXPECT_EQ(encoded({}, header_with(1, 0x21)), EMPTY_VERSION_1_FRAME);
}

// A default FrameHeader encodes the ids 01 02 00 in bytes 8 to 10. These are the same bytes
// sender_header(2) writes, so the whole frame matches.
TEST(EncodeFrame, AbsentIdsTakeTheDefaults) {
    FrameHeader header;
    Bytes frame = encoded(BATTERY_PAYLOAD, header);
    EXPECT_EQ(Bytes(frame.begin() + 8, frame.begin() + 11), (Bytes{0x01, 0x02, 0x00}));
    EXPECT_EQ(frame, BATTERY_FRAME);
}

TEST(EncodeFrame, PayloadLimit) {
    // The largest payload gives 16384 + 13 = 16397 bytes. Its length field 0x4000 is stored low
    // byte first, so it reads 00 40.
    Bytes largest(MAX_PAYLOAD_LEN, 0xA5);
    auto frame = encode_frame(largest, sender_header(2));
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->size(), 16397u);
    EXPECT_EQ((*frame)[6], 0x00);
    EXPECT_EQ((*frame)[7], 0x40);
    auto decoded = decode_frame(*frame);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->payload, largest);

    // One more byte fails before any encoding. The error keeps both the length and the limit.
    Bytes too_large(MAX_PAYLOAD_LEN + 1, 0xA5);
    auto failure = encode_frame(too_large, sender_header(2));
    ASSERT_FALSE(failure.has_value());
    EXPECT_EQ(failure.error(), FrameError::payload_too_large(16385));
    EXPECT_EQ(failure.error().len(), 16385u);
    EXPECT_EQ(failure.error().max(), 16384u);
}

TEST(DecodeFrame, BatteryAndEmptyVersion1Frames) {
    auto battery = decode_frame(BATTERY_FRAME);
    ASSERT_TRUE(battery.has_value());
    EXPECT_EQ(battery->header, sender_header(2));
    EXPECT_EQ(battery->payload, BATTERY_PAYLOAD);

    // Version 1 decodes with all three ids absent, not set to defaults.
    auto empty = decode_frame(EMPTY_VERSION_1_FRAME);
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->header, (FrameHeader{std::nullopt, std::nullopt, std::nullopt, 1, 0x21}));
    EXPECT_TRUE(empty->payload.empty());
}

// Every version round-trips; only version 2 carries ids, and the payload starts right after the header.
TEST(DecodeFrame, RoundTripsEveryHeaderShape) {
    const Bytes payloads[] = {{}, BATTERY_PAYLOAD, Bytes(300, 0x7E)};
    // Only version 2 carries ids. Versions 0, 1, 3 and 255 all take the 10-byte overhead, so 300
    // payload bytes make 310 bytes, or 313 for version 2.
    for (uint8_t version : {0, 1, 2, 3, 255}) {
        for (const auto& payload : payloads) {
            FrameHeader header = header_with(version, 0x5A);
            Bytes frame = encoded(payload, header);
            ASSERT_EQ(frame.size(), payload.size() + (version == 2 ? 13 : 10));
            auto decoded = decode_frame(frame);
            ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
            // For versions other than 2 the ids are not encoded, so the expected header is cleared
            // before comparing.
            if (version != 2) header.src_id = header.dest_id = header.aux_id = std::nullopt;
            EXPECT_EQ(decoded->header, header) << "version " << int(version);
            EXPECT_EQ(decoded->payload, payload) << "version " << int(version);
        }
    }
}

TEST(ViewFrame, PayloadIsAViewIntoTheCandidate) {
    auto view = view_frame(BATTERY_FRAME);
    ASSERT_TRUE(view.has_value());
    // The payload starts 11 bytes in, after the version 2 header, and points into BATTERY_FRAME
    // itself. The view holds only while the candidate lives.
    EXPECT_EQ(view->payload.data(), BATTERY_FRAME.data() + 11);
    EXPECT_EQ(view->payload.size(), 4u);
}

// Takes its argument by value, so the shared constant frames stay unchanged. The same holds for
// the two helpers below.
Bytes with_byte(Bytes bytes, size_t index, uint8_t value) {
    bytes[index] = value;
    return bytes;
}

Bytes with_length_field(Bytes bytes, uint16_t len) {
    bytes[6] = static_cast<uint8_t>(len);
    bytes[7] = static_cast<uint8_t>(len >> 8);
    return bytes;
}

Bytes longer_by_one(Bytes bytes) {
    bytes.push_back(0x00);
    return bytes;
}

TEST(DecodeFrame, RejectsMalformedCandidates) {
    // Zeros of the full size for a 16385-byte payload. Copying the first six battery bytes gives
    // valid magic, version 2 and frame type, so only the length check can fail.
    Bytes oversize_but_complete = with_length_field(Bytes(16385 + 13, 0), 16385);
    std::copy(BATTERY_FRAME.begin(), BATTERY_FRAME.begin() + 6, oversize_but_complete.begin());
    struct Case {
        const char* scenario;
        Bytes candidate;
        FrameError error;
    };
    // The cases fix the order of checks. Size under 10 comes first, then magic, then the length
    // field against 16384, then the total size against that field, then the CRC. The stored CRC is
    // read low byte first: bytes 15 and 16 hold CD 12, so setting byte 15 to CE gives expected
    // 0x12CE against calculated 0x12CD. Version 1 with a 4-byte payload expects 10 + 4 = 14 bytes,
    // so a 17-byte candidate reports 17.
    const Case cases[] = {
        {"empty candidate", {}, FrameError::invalid_length(0)},
        {"9 bytes", Bytes(EMPTY_VERSION_1_FRAME.begin(), EMPTY_VERSION_1_FRAME.end() - 1), FrameError::invalid_length(9)},
        {"9 bytes of garbage: length before magic", Bytes(9, 0xEE), FrameError::invalid_length(9)},
        {"bad first magic byte", with_byte(BATTERY_FRAME, 0, 'W'), FrameError::invalid_magic()},
        {"bad last magic byte", with_byte(BATTERY_FRAME, 3, 'r'), FrameError::invalid_magic()},
        {"bad magic before bad length field", with_length_field(with_byte(BATTERY_FRAME, 1, 0), 0xFFFF),
         FrameError::invalid_magic()},
        {"length field 16385 with all bytes present", oversize_but_complete, FrameError::payload_too_large(16385)},
        {"length field 0xFFFF", with_length_field(BATTERY_FRAME, 0xFFFF), FrameError::payload_too_large(0xFFFF)},
        {"one byte too long", longer_by_one(BATTERY_FRAME), FrameError::invalid_length(18)},
        {"one byte too short", Bytes(BATTERY_FRAME.begin(), BATTERY_FRAME.end() - 1), FrameError::invalid_length(16)},
        {"version 1 sized as version 2", with_byte(BATTERY_FRAME, 4, 1), FrameError::invalid_length(17)},
        {"stored crc CE 12", with_byte(BATTERY_FRAME, 15, 0xCE), FrameError::invalid_crc(0x12CE, 0x12CD)},
    };
    for (const auto& c : cases) {
        auto result = decode_frame(c.candidate);
        ASSERT_FALSE(result.has_value()) << c.scenario;
        EXPECT_EQ(result.error(), c.error) << c.scenario << ": " << result.error().message();
    }
}

TEST(DecodeFrame, DetectsEveryFlippedByte) {
    // Each mask at each position must be rejected, whichever of the magic, length or CRC checks
    // catches it.
    for (const Bytes& frame : {BATTERY_FRAME, EMPTY_VERSION_1_FRAME}) {
        for (size_t i = 0; i < frame.size(); ++i) {
            for (uint8_t mask : {0x01, 0x80, 0xFF}) {
                EXPECT_FALSE(decode_frame(with_byte(frame, i, frame[i] ^ mask)).has_value())
                    << "byte " << i << " xor " << int(mask);
            }
        }
    }
}

// A candidate whose CRC failed can still be opened for diagnostics.
TEST(SplitFrame, OpensACandidateWithABadCrc) {
    // Byte 16 is the high byte of the stored CRC.
    Bytes corrupted = with_byte(BATTERY_FRAME, 16, 0x00);
    ASSERT_EQ(view_frame(corrupted).error().kind(), FrameError::Kind::InvalidCrc);
    // split_frame returns header and payload without checking the CRC, so a rejected candidate can
    // still be inspected.
    FrameView view = split_frame(corrupted);
    EXPECT_EQ(view.header, sender_header(2));
    EXPECT_EQ(Bytes(view.payload.begin(), view.payload.end()), BATTERY_PAYLOAD);

    // Byte 8 is the first CRC byte of the empty version 1 frame.
    Bytes corrupted_version_1 = with_byte(EMPTY_VERSION_1_FRAME, 8, 0);
    FrameView without_ids = split_frame(corrupted_version_1);
    EXPECT_EQ(without_ids.header, (FrameHeader{std::nullopt, std::nullopt, std::nullopt, 1, 0x21}));
    EXPECT_TRUE(without_ids.payload.empty());
}

}  // namespace
}  // namespace zris
