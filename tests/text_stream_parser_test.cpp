#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/parser/stream_parser.h"
#include "test_frames.h"

namespace zris {
namespace {

using testing::frame_of;
using testing::frame_payload;
using testing::joined;

InsoleResp battery_answer(uint32_t msg_id, int32_t status = 1) {
    InsoleResp message;
    message.msg_id = msg_id;
    message.battery_data = BatteryData{50, 3700, BatteryStatus(status)};
    return message;
}

std::string battery_text(uint32_t msg_id) {
    return R"({"batteryData":{"batteryPct":50,"status":"BATTERY_STATUS_CHARGING","voltageMv":3700},"msgId":)" +
           std::to_string(msg_id) + "}";
}

// Outcome of one push: its texts, or "error: " and the failure text.
std::vector<std::string> push(StreamParser& parser, const std::vector<uint8_t>& chunk) {
    auto texts = parser.push(chunk);
    if (!texts) return {"error: " + texts.error()};
    std::vector<std::string> out;
    for (size_t i = 0; i < texts->get().size(); ++i) out.emplace_back(texts->get()[i]);
    return out;
}

using Texts = std::vector<std::string>;

TEST(TextStreamParser, ABadFrameLosesNothingAroundIt) {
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
        auto chunk = joined({frame_of(battery_answer(1)), frame_of(battery_answer(2)), c.bad_frame, garbage,
                             frame_of(battery_answer(4)), c.bad_frame, frame_of(battery_answer(5))});
        auto tail = frame_of(battery_answer(6));
        std::vector<uint8_t> partial(tail.begin(), tail.begin() + 5);

        EXPECT_EQ(push(parser, joined({chunk, partial})), Texts{c.error}) << c.what;
        EXPECT_EQ(parser.stats().frames_received, 3u) << c.what;
        EXPECT_EQ(parser.stats().dropped_bytes, 0u) << c.what;
        // The next push meets the second bad frame in the held bytes and holds texts back again.
        EXPECT_EQ(push(parser, {}), Texts{c.error}) << c.what;
        EXPECT_EQ(push(parser, std::vector<uint8_t>(tail.begin() + 5, tail.end())),
                  (Texts{battery_text(1), battery_text(2), battery_text(4), battery_text(5), battery_text(6)}))
            << c.what;
        const ParserStats& stats = parser.stats();
        EXPECT_EQ(stats.frames_received, 7u) << c.what;
        EXPECT_EQ(stats.dropped_bytes, 2u) << c.what;
        EXPECT_EQ(stats.protobuf_errors, c.bad_frame == undecodable ? 2u : 0u) << c.what;
        EXPECT_EQ(parser.buffered_len(), 0u) << c.what;
    }
}

TEST(TextStreamParser, ResetDiscardsHeldTextsAndBytes) {
    StreamParser parser(false, true);
    auto chunk = joined({frame_of(battery_answer(1)), frame_of(battery_answer(2, 9)), frame_of(battery_answer(3))});
    EXPECT_EQ(push(parser, chunk), Texts{"error: Invalid variant 9"});
    EXPECT_GT(parser.buffered_len(), 0u);
    parser.reset();
    EXPECT_EQ(parser.buffered_len(), 0u);
    EXPECT_EQ(parser.stats(), ParserStats{});
    EXPECT_EQ(push(parser, frame_of(battery_answer(4))), Texts{battery_text(4)});
}

TEST(TextStreamParser, HeldBytesComeBeforeAChunkThatOverflows) {
    StreamParser parser(false, true);
    auto chunk = joined({frame_of(battery_answer(1, 9)), frame_of(battery_answer(2))});
    EXPECT_EQ(push(parser, chunk), Texts{"error: Invalid variant 9"});
    // The held frame is parsed first, so the buffer is empty when the big chunk arrives.
    EXPECT_EQ(push(parser, std::vector<uint8_t>(MAX_BUFFER_LEN, 0x00)), Texts{battery_text(2)});
    EXPECT_EQ(parser.stats().buffer_overflows, 0u);
    EXPECT_EQ(parser.stats().dropped_bytes, MAX_BUFFER_LEN - 3);
}

}  // namespace
}  // namespace zris
