/*
 * Tests StreamParser::push, which frames a chunk, renders each decoded frame as JSON text, and
 * after all texts of that push reports only the first failing frame's error. Failures neither hold
 * back later frames of the chunk nor leave bytes behind. Stats count every frame, dropped bytes
 * and payload decode errors, and reset clears both the buffer and the stats. The last test pins
 * that a chunk's CRC warnings are logged before its sequence gap lines.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/logging.h"
#include "log_capture.h"
#include "protocol/parser/stream_parser.h"
#include "test_frames.h"

namespace zris {
namespace {

using testing::frame_of;
using testing::frame_payload;
using testing::joined;
using testing::LogCapture;
using testing::sensor_message;

// Status 1 renders by name. Statuses 7, 8 and 9 have no name, so rendering a frame that carries
// one fails with Invalid variant.
InsoleResp battery_answer(uint32_t msg_id, int32_t status = 1) {
    InsoleResp message;
    message.msg_id = msg_id;
    message.battery_data = BatteryData{50, 3700, BatteryStatus(status)};
    return message;
}

// The expected JSON, with its keys in alphabetical order at each level.
std::string battery_text(uint32_t msg_id) {
    return R"({"batteryData":{"batteryPct":50,"status":"BATTERY_STATUS_CHARGING","voltageMv":3700},"msgId":)" +
           std::to_string(msg_id) + "}";
}

// Outcome of one push: its texts, then "error: " and the first failure's text if a frame failed.
std::vector<std::string> push(StreamParser& parser, const std::vector<uint8_t>& chunk) {
    StreamParser::Pushed pushed = parser.push(chunk);
    std::vector<std::string> out;
    for (size_t i = 0; i < pushed.texts.size(); ++i) out.emplace_back(pushed.texts[i]);
    if (pushed.failure) out.push_back("error: " + *pushed.failure);
    return out;
}

using Texts = std::vector<std::string>;

std::vector<uint8_t> with_bad_crc(std::vector<uint8_t> frame) {
    frame.back() ^= 0xFF;
    return frame;
}

TEST(TextStreamParser, EveryFrameOfAPushIsParsedAndCountedAroundFailures) {
    const std::vector<uint8_t> undecodable = frame_payload(std::vector<uint8_t>{0x08});  // truncated varint
    struct Case {
        const char* what;
        std::vector<uint8_t> bad_frame;
        const char* error;
    };
    const Case cases[] = {
        {"undecodable payload", undecodable,
         "error: failed to decode Protobuf message: InsoleResp.msg_id: invalid varint"},
        {"enum value without a name", frame_of(battery_answer(3, 7)), "error: Invalid variant 7"},
    };
    for (const Case& c : cases) {
        StreamParser parser(false, true);
        std::vector<uint8_t> garbage{0x00, 0x01};
        // A second failing frame in the same push. Its error is not reported, because that push
        // already has a failure.
        auto second_failure = frame_of(battery_answer(8, 9));
        auto chunk = joined({frame_of(battery_answer(1)), frame_of(battery_answer(2)), c.bad_frame, garbage,
                             frame_of(battery_answer(4)), second_failure, frame_of(battery_answer(5))});
        auto tail = frame_of(battery_answer(6));
        // The first five bytes of another frame stay buffered, while everything before them is
        // consumed.
        std::vector<uint8_t> partial(tail.begin(), tail.begin() + 5);

        // The first failure's text, after every text that rendered; only the partial frame stays.
        EXPECT_EQ(push(parser, joined({chunk, partial})),
                  (Texts{battery_text(1), battery_text(2), battery_text(4), battery_text(5), c.error}))
            << c.what;
        EXPECT_EQ(parser.buffered_len(), partial.size()) << c.what;
        // An empty push yields no texts and does not repeat the earlier failure.
        EXPECT_EQ(push(parser, {}), Texts{}) << c.what;
        EXPECT_EQ(push(parser, std::vector<uint8_t>(tail.begin() + 5, tail.end())), Texts{battery_text(6)}) << c.what;
        const ParserStats& stats = parser.stats();
        // Seven frames are counted: the five good ones and both failing ones. dropped_bytes is the
        // garbage pair. protobuf_errors counts only the undecodable payload, not an enum value
        // without a name.
        EXPECT_EQ(stats.frames_received, 7u) << c.what;
        EXPECT_EQ(stats.dropped_bytes, 2u) << c.what;
        EXPECT_EQ(stats.protobuf_errors, c.bad_frame == undecodable ? 1u : 0u) << c.what;
        EXPECT_EQ(parser.buffered_len(), 0u) << c.what;
    }
}

// Each push holds one good frame and two failing ones. Only the good text and the first failure
// come back, nothing stays buffered, and all 3000 frames are counted.
TEST(TextStreamParser, AFailingFrameInEveryPushHoldsNothingBack) {
    StreamParser parser(false, true);
    for (uint32_t i = 1; i <= 1000; ++i) {
        auto chunk = joined({frame_of(battery_answer(i)), frame_of(battery_answer(i, 7)), frame_of(battery_answer(i, 8))});
        ASSERT_EQ(push(parser, chunk), (Texts{battery_text(i), "error: Invalid variant 7"})) << i;
        ASSERT_EQ(parser.buffered_len(), 0u);
    }
    EXPECT_EQ(parser.stats().frames_received, 3000u);
}

TEST(TextStreamParser, ResetDiscardsBytesAndCounters) {
    StreamParser parser(false, true);
    auto chunk = joined({frame_of(battery_answer(1)), frame_of(battery_answer(2, 9))});
    auto next = frame_of(battery_answer(3));
    EXPECT_EQ(push(parser, joined({chunk, std::vector<uint8_t>(next.begin(), next.begin() + 4)})),
              (Texts{battery_text(1), "error: Invalid variant 9"}));
    EXPECT_EQ(parser.buffered_len(), 4u);
    // reset drops the 4 buffered bytes and zeroes every counter, so the next whole frame parses
    // from a clean start.
    parser.reset();
    EXPECT_EQ(parser.buffered_len(), 0u);
    EXPECT_EQ(parser.stats(), ParserStats{});
    EXPECT_EQ(push(parser, frame_of(battery_answer(4))), Texts{battery_text(4)});
}

TEST(TextStreamParser, CrcLinesOfAChunkComeBeforeItsGapLines) {
    LogCapture& log = LogCapture::instance();
    StreamParser parser(false, true, [](const SequenceGap& gap) {
        logging::log(logging::Level::Warn, "test", "gap ", gap.previous, " -> ", gap.current);
    });
    auto chunk = joined({frame_of(sensor_message(10)), with_bad_crc(frame_of(sensor_message(12))),
                         frame_of(sensor_message(14)), with_bad_crc(frame_of(sensor_message(15)))});
    log.clear();
    EXPECT_EQ(push(parser, chunk).size(), 4u);
    std::vector<std::string> kinds;
    // Keeps each message up to its first colon; gap lines have no colon and stay whole.
    for (const std::string& message : log.messages()) kinds.push_back(message.substr(0, message.find(':')));
    EXPECT_EQ(kinds, (std::vector<std::string>{"CRC mismatch", "CRC mismatch", "gap 10 -> 12", "gap 12 -> 14"}));
}

}  // namespace
}  // namespace zris
