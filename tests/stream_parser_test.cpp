/*
 * Tests parse_chunk, which appends each chunk to a caller-held buffer, cuts out whole frames that
 * start at the magic bytes, and reports each outcome as an event: a frame, a CRC mismatch, a run
 * of dropped bytes or a buffer overflow. Bytes of an incomplete frame stay in the buffer for the
 * next call. Of input with no magic, only the last three bytes are kept, in case they begin one.
 * The Stream helper pairs the buffer with a reused ParsedChunk and renders events as short texts,
 * so cases compare as string lists. The last test covers track_stream_sequence, which counts
 * sequence gaps in ParserStats.
 */
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "common/text.h"
#include "log_capture.h"
#include "protocol/parser/parse_chunk.h"
#include "protocol/parser/sequence_tracking.h"
#include "test_frames.h"

namespace zris {
namespace {

using namespace std::string_literals;
using testing::frame_of;
using testing::frame_payload;
using testing::joined;
using testing::sensor_message;

std::vector<uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// One stream buffer and its reusable result; events are rendered as short texts.
struct Stream {
    // Survives between feeds and holds the bytes of a frame that is still incomplete, or up to
    // three bytes that might start a magic.
    std::vector<uint8_t> buffer;
    // Reused across calls. The chunking test relies on its events holding only the latest call's
    // events; otherwise frames would be counted twice.
    ParsedChunk parsed;

    std::vector<std::string> feed(std::span<const uint8_t> chunk) {
        parse_chunk(buffer, chunk, parsed);
        std::vector<std::string> out;
        for (const ParserEvent& event : parsed.events) out.push_back(describe(event));
        return out;
    }

    // Renders a frame as its version and payload size, a CRC mismatch as stored/computed CRC and
    // payload size, and a drop as its bytes in hex. Any other event is taken to be a
    // BufferOverflow, and std::get throws if it is not.
    static std::string describe(const ParserEvent& event) {
        if (auto* frame = std::get_if<ParserEvent::Frame>(&event.value)) {
            return concat("frame v", frame->header.version, " ", frame->payload.size());
        }
        if (auto* bad = std::get_if<ParserEvent::CrcMismatch>(&event.value)) {
            return concat("crc ", hex(bad->expected, 4), "/", hex(bad->calculated, 4), " ", bad->payload.size());
        }
        if (auto* dropped = std::get_if<ParserEvent::DroppedBytes>(&event.value)) {
            std::string text = "drop";
            for (uint8_t byte : dropped->bytes) text += concat(" ", hex(byte, 2));
            return text;
        }
        auto& overflow = std::get<ParserEvent::BufferOverflow>(event.value);
        return concat("overflow ", overflow.buffer_len, " ", overflow.incoming_len, " ", overflow.max_len);
    }
};

const std::vector<uint8_t> SAMPLE = frame_of(sensor_message(1));
// A version 2 frame has an 11-byte header and a 2-byte CRC, so its payload is 13 bytes shorter
// than the frame.
const std::string SAMPLE_EVENT = concat("frame v2 ", SAMPLE.size() - 13);

// Every byte before the last yields no event. The last byte completes the frame, whose payload
// starts at offset 11, and the buffer is left empty.
TEST(ParseChunk, FrameDeliveredByteByByteAppearsWithItsLastByte) {
    Stream stream;
    for (size_t i = 0; i + 1 < SAMPLE.size(); ++i) {
        ASSERT_TRUE(stream.feed(std::span(&SAMPLE[i], 1)).empty()) << "byte " << i;
    }
    EXPECT_EQ(stream.feed(std::span(&SAMPLE.back(), 1)), std::vector<std::string>{SAMPLE_EVENT});
    auto& frame = std::get<ParserEvent::Frame>(stream.parsed.events[0].value);
    EXPECT_EQ(frame.header, sender_header(DEVICE_LEFT));
    EXPECT_TRUE(std::equal(frame.payload.begin(), frame.payload.end(), SAMPLE.begin() + 11));
    EXPECT_TRUE(stream.buffer.empty());
}

TEST(ParseChunk, DelimitsFramesInOneChunk) {
    std::vector<uint8_t> version1 = frame_payload(bytes_of("hello"), 1);
    std::vector<uint8_t> bad_crc = SAMPLE;
    bad_crc.back() ^= 0xFF;
    struct Case {
        const char* scenario;
        std::vector<uint8_t> chunk;
        std::vector<std::string> events;
        size_t left_buffered;
    };
    // Each case runs on a fresh Stream. After the magic come the version byte, 0x21 and a
    // little-endian payload length: 00 40 declares 16384, the largest accepted, and 01 40 declares
    // one too many. After the one-byte drop no magic appears until the next frame, so all 8 header
    // bytes come out as one drop. "ABCDEFG" drops 4 bytes and keeps 3.
    const std::vector<Case> cases = {
        {"two frames and a partial third", joined({SAMPLE, SAMPLE, {SAMPLE.begin(), SAMPLE.begin() + 9}}),
         {SAMPLE_EVENT, SAMPLE_EVENT}, 9},
        {"three garbage bytes before a frame", joined({{1, 2, 3}, SAMPLE}),
         {"drop 0x01 0x02 0x03", SAMPLE_EVENT}, 0},
        {"garbage without a magic keeps its last three bytes", bytes_of("ABCDEFG"),
         {"drop 0x41 0x42 0x43 0x44"}, 3},
        {"a version other than 2 has the 8-byte header", version1, {"frame v1 5"}, 0},
        {"payload length 16384 waits for its bytes", bytes_of("VLMR\x01\x21\x00\x40"s), {}, 8},
        {"payload length 16385 drops one byte and resynchronises", joined({bytes_of("VLMR\x01\x21\x01\x40"s), SAMPLE}),
         {"drop 0x56 0x4C 0x4D 0x52 0x01 0x21 0x01 0x40", SAMPLE_EVENT},
         0},
        {"a bad CRC is still delimited", bad_crc,
         {concat("crc ", hex(load_le16(&bad_crc[bad_crc.size() - 2]), 4), "/",
                 hex(load_le16(&SAMPLE[SAMPLE.size() - 2]), 4), " ", SAMPLE.size() - 13)},
         0},
        {"an empty chunk", {}, {}, 0},
        // A link that dropped mid-frame: the cut frame's declared length reaches into the next
        // frame, whose magic marks where the cut bytes end.
        {"a frame cut short before a whole one", joined({{SAMPLE.begin(), SAMPLE.begin() + 12}, SAMPLE, SAMPLE}),
         {concat("drop 0x56 0x4C 0x4D 0x52 0x02 0x21 ", hex(SAMPLE[6], 2), " ", hex(SAMPLE[7], 2), " 0x01 0x02 0x00 ",
                 hex(SAMPLE[11], 2)),
          SAMPLE_EVENT, SAMPLE_EVENT},
         0},
    };
    for (const Case& c : cases) {
        Stream stream;
        EXPECT_EQ(stream.feed(c.chunk), c.events) << c.scenario;
        EXPECT_EQ(stream.buffer.size(), c.left_buffered) << c.scenario;
    }
}

// A burst of noise costs one event per run, however long: the memory of a call stays bounded.
TEST(ParseChunk, GarbageMakesOneEventPerRun) {
    Stream stream;
    // 5000 zero bytes, a frame, 3000 bytes of 0x11 and another frame give exactly four events,
    // because each garbage run is one DroppedBytes event carrying all its bytes.
    stream.feed(joined({std::vector<uint8_t>(5000, 0x00), SAMPLE, std::vector<uint8_t>(3000, 0x11), SAMPLE}));
    ASSERT_EQ(stream.parsed.events.size(), 4u);
    EXPECT_EQ(std::get<ParserEvent::DroppedBytes>(stream.parsed.events[0].value).bytes.size(), 5000u);
    EXPECT_EQ(std::get<ParserEvent::DroppedBytes>(stream.parsed.events[2].value).bytes.size(), 3000u);
    EXPECT_EQ(Stream::describe(stream.parsed.events[3]), SAMPLE_EVENT);
}

TEST(ParseChunk, MagicSplitAcrossChunksIsFound) {
    Stream stream;
    // From AA BB 56 4C only AA is dropped, since BB 56 4C could begin the magic. Once 4D 52
    // arrive, BB is dropped too, and the rest of the frame then completes it.
    EXPECT_EQ(stream.feed(joined({{0xAA, 0xBB}, {SAMPLE.begin(), SAMPLE.begin() + 2}})),
              (std::vector<std::string>{"drop 0xAA"}));  // the last three bytes may start a magic
    EXPECT_EQ(stream.feed(std::span(SAMPLE).subspan(2, 2)), (std::vector<std::string>{"drop 0xBB"}));
    EXPECT_EQ(stream.feed(std::span(SAMPLE).subspan(4)), std::vector<std::string>{SAMPLE_EVENT});
}

TEST(ParseChunk, BufferIsBoundedAt16394Bytes) {
    // 16394 is the size of the largest version 1 frame: 8 header bytes, the 16384-byte maximum
    // payload and 2 CRC bytes.
    EXPECT_EQ(MAX_BUFFER_LEN, 16394u);
    std::vector<uint8_t> largest_payload(MAX_PAYLOAD_LEN, 0x5A);
    Stream stream;
    EXPECT_EQ(stream.feed(frame_payload(largest_payload, 1)), std::vector<std::string>{"frame v1 16384"});
    // A version 2 frame with 16382 payload bytes is 11 + 16382 + 2 = 16395 bytes, one over the
    // bound. It is refused as a whole, with an overflow of buffer 0 and incoming 16395.
    EXPECT_EQ(stream.feed(frame_payload(std::span(largest_payload).first(16382))),
              std::vector<std::string>{"overflow 0 16395 16394"});

    // 16000 bytes of the largest frame buffered, then its last 394 bytes (exactly 16394) or one more.
    std::vector<uint8_t> largest = frame_payload(largest_payload, 1);
    // 16000 buffered bytes plus the last 394 reach exactly 16394 and parse. One extra byte makes
    // 395 incoming and an overflow, and the buffered 16000 bytes are discarded as well.
    Stream exact;
    exact.feed(std::span(largest).first(16000));
    EXPECT_EQ(exact.feed(std::span(largest).subspan(16000)), std::vector<std::string>{"frame v1 16384"});
    Stream over;
    over.feed(std::span(largest).first(16000));
    EXPECT_EQ(over.feed(joined({{largest.begin() + 16000, largest.end()}, {0x00}})),
              std::vector<std::string>{"overflow 16000 395 16394"});
    EXPECT_TRUE(over.buffer.empty());
}

TEST(ParseChunk, CrcMismatchCarriesTheFrameAndItsLine) {
    auto& capture = testing::LogCapture::instance();
    capture.clear();
    std::vector<uint8_t> frame = frame_payload(bytes_of("hi"));
    // The CRC field is little-endian, so this flips bit 0 of its low byte. The computed value then
    // equals the stored one with bit 0 flipped.
    frame[frame.size() - 2] ^= 0x01;
    Stream stream;
    stream.feed(frame);
    auto& bad = std::get<ParserEvent::CrcMismatch>(stream.parsed.events.at(0).value);
    EXPECT_EQ(std::vector<uint8_t>(bad.raw_frame.begin(), bad.raw_frame.end()), frame);
    EXPECT_EQ(std::string(bad.payload.begin(), bad.payload.end()), "hi");
    EXPECT_EQ(bad.header, sender_header(DEVICE_LEFT));
    EXPECT_EQ(bad.expected, load_le16(&frame[frame.size() - 2]));
    EXPECT_EQ(bad.calculated, bad.expected ^ 0x01);
    // parse_chunk itself logs nothing. log_crc_mismatch writes one Warn line under the parser's
    // target, with the raw frame in hex beginning with the magic and version 2.
    EXPECT_TRUE(capture.lines().empty());  // the consumer logs, once it holds no lock
    log_crc_mismatch(bad);
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, logging::Level::Warn);
    EXPECT_EQ(lines[0].target, "ro_zirazi_dor::protocol::parser");
    EXPECT_EQ(lines[0].message, concat("CRC mismatch: expected=", hex(bad.expected, 4), ", calculated=",
                                       hex(bad.calculated, 4), ", raw_frame_hex=", HexBytes{frame}));
    EXPECT_TRUE(lines[0].message.starts_with("CRC mismatch: expected=0x")) << lines[0].message;
    EXPECT_NE(lines[0].message.find("raw_frame_hex=564C4D5202"), std::string::npos) << lines[0].message;
}

// Frames with garbage between them, cut at random places, come out whole and in order, and the
// dropped bytes are exactly the garbage.
TEST(ParseChunk, ArbitraryChunkingYieldsEveryFrameAndExactlyTheGarbage) {
    // A fixed seed keeps the garbage lengths, the garbage bytes and the cut points the same on
    // every run.
    std::mt19937 random(20240613);
    std::vector<uint8_t> stream_bytes, garbage;
    std::vector<std::vector<uint8_t>> payloads;
    for (uint32_t seq = 1; seq <= 400; ++seq) {
        size_t garbage_len = random() % 24;
        for (size_t i = 0; i < garbage_len; ++i) {
            uint8_t byte = static_cast<uint8_t>(random());
            // Garbage bytes never equal the magic's first byte, so garbage cannot start a false
            // frame, and every dropped byte must be garbage.
            if (byte == FRAME_MAGIC[0]) byte = 0;  // never the start of a magic
            garbage.push_back(byte);
            stream_bytes.push_back(byte);
        }
        payloads.push_back(testing::payload_of(sensor_message(seq)));
        // Every fifth frame is version 1, which mixes 8-byte and 11-byte headers in one stream.
        auto frame = frame_payload(payloads.back(), seq % 5 == 0 ? 1 : 2);
        stream_bytes.insert(stream_bytes.end(), frame.begin(), frame.end());
    }

    Stream stream;
    std::vector<std::vector<uint8_t>> seen_payloads;
    std::vector<uint8_t> seen_garbage;
    for (size_t at = 0; at < stream_bytes.size();) {
        size_t len = std::min<size_t>(1 + random() % 600, stream_bytes.size() - at);
        stream.feed(std::span(stream_bytes).subspan(at, len));
        at += len;
        for (const ParserEvent& event : stream.parsed.events) {
            if (auto* frame = std::get_if<ParserEvent::Frame>(&event.value)) {
                seen_payloads.emplace_back(frame->payload.begin(), frame->payload.end());
            } else {
                // Intact frames well under the bound cause no CRC or overflow events, so any event
                // that is not a frame must be a drop, and never an empty one.
                auto& dropped = std::get<ParserEvent::DroppedBytes>(event.value);
                ASSERT_FALSE(dropped.bytes.empty());
                seen_garbage.insert(seen_garbage.end(), dropped.bytes.begin(), dropped.bytes.end());
            }
        }
        // The buffer bound must hold after every chunk, wherever the cuts fall.
        ASSERT_LE(stream.buffer.size(), MAX_BUFFER_LEN);
    }
    EXPECT_EQ(seen_payloads, payloads);
    EXPECT_EQ(seen_garbage, garbage);
    EXPECT_TRUE(stream.buffer.empty());
}

// The gap is current minus previous in 32-bit arithmetic, so 10 to 9 wraps to 4294967295, while
// 4294967295 to 0 is a plain step. Any gap other than 1 counts as a discontinuity and is reported,
// even a repeat with gap 0. Lost packets grow by the gap minus one only for gaps up to 1000: 10 to
// 1010 loses 999, while 10 to 1011 and 10 to 2000 lose none.
TEST(SequenceTracking, StreamParserCountsGapsAndReportsThem) {
    struct Case {
        uint32_t first, second;
        uint64_t discontinuities, lost;
        std::optional<SequenceGap> gap;
    };
    const Case cases[] = {
        {10, 14, 1, 3, SequenceGap{10, 14, 4}},
        {10, 10, 1, 0, SequenceGap{10, 10, 0}},
        {10, 2000, 1, 0, SequenceGap{10, 2000, 1990}},
        {10, 1010, 1, 999, SequenceGap{10, 1010, 1000}},
        {10, 1011, 1, 0, SequenceGap{10, 1011, 1001}},
        {10, 9, 1, 0, SequenceGap{10, 9, 4294967295u}},
        {4294967295u, 0, 0, 0, std::nullopt},
        {10, 11, 0, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        ParserStats stats;
        // The first value has nothing to compare with and reports no gap. last_seq follows the
        // latest value whether or not it made a gap.
        EXPECT_EQ(track_stream_sequence(stats, c.first), std::nullopt);
        EXPECT_EQ(track_stream_sequence(stats, c.second), c.gap) << c.first << " -> " << c.second;
        EXPECT_EQ(stats.sequence_discontinuities, c.discontinuities) << c.first << " -> " << c.second;
        EXPECT_EQ(stats.packets_lost, c.lost) << c.first << " -> " << c.second;
        EXPECT_EQ(stats.last_seq, c.second);
    }
}

}  // namespace
}  // namespace zris
