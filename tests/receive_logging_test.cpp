// The receive path writes its log lines with no kit lock held: a logger that feeds another device
// from another thread while it writes a line sees that feed finish. (Own process: it installs its
// own logger.)

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "common/logging.h"
#include "ro_zirazi_dor.h"
#include "test_frames.h"

namespace zris {
namespace {

using namespace std::chrono_literals;

struct Line {
    bool other_feed_finished;
    std::string message;
};

class FeedingLogger final : public logging::Logger {
public:
    void write(const logging::Record& record) override {
        // Parsing and sequence tracking of another device take both receive-path locks. Its
        // seq_num runs on without a gap, so the feed logs nothing itself.
        auto feed = std::async(std::launch::async, [this] {
            auto frame = testing::frame_of(testing::sensor_message(next_other_seq_++));
            zris_did_receive_data("other", frame.data(), frame.size());
        });
        bool finished = feed.wait_for(5s) == std::future_status::ready;
        std::lock_guard lock(mutex);
        lines.push_back({finished, std::string(record.message)});
    }

    std::mutex mutex;
    std::vector<Line> lines;

private:
    std::atomic<uint32_t> next_other_seq_{1};
};

TEST(ReceiveLogging, NoLockIsHeldWhileALineIsWritten) {
    static FeedingLogger logger;
    logging::install(logger);
    logging::set_threshold(logging::Level::Trace);

    auto bad_crc = testing::frame_of(testing::sensor_message(5));
    bad_crc.back() ^= 0x55;
    auto after_gap = testing::frame_of(testing::sensor_message(9));
    zris_did_receive_data("device", bad_crc.data(), bad_crc.size());
    std::vector<uint8_t> garbage_then_frame = testing::joined({{0x01}, after_gap});
    zris_did_receive_data("device", garbage_then_frame.data(), garbage_then_frame.size());

    std::lock_guard lock(logger.mutex);
    const std::vector<std::string> expected_starts{"CRC mismatch: expected=0x", "Insole stream parser dropped byte: 0x01",
                                                   "\u26A0\uFE0F  Insole SeqNum not continuous for device: 5 -> 9"};
    ASSERT_EQ(logger.lines.size(), expected_starts.size());
    for (size_t i = 0; i < expected_starts.size(); ++i) {
        EXPECT_TRUE(logger.lines[i].message.starts_with(expected_starts[i])) << logger.lines[i].message;
        EXPECT_TRUE(logger.lines[i].other_feed_finished) << logger.lines[i].message;
    }
}

}  // namespace
}  // namespace zris
