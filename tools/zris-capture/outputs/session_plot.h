#pragma once
// `plot`: an SVG picture of the session. Per insole, total load in newtons (the sum of the
// calibrated pressure channels, for samples whose side is known) and acceleration magnitude in g
// over capture time, with sequence gaps and CRC errors marked and left
// and right in their own colours. Long sessions are thinned to a minimum and maximum per time
// bucket, so memory stays bounded; short ones keep every sample as a point.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "outputs/connection_table.h"
#include "streams/message_sink.h"
#include "protocol/parser/parser_stats.h"

namespace zris::capture {

// A time series that keeps at most MAX_BUCKETS buckets of consecutive samples, each with its
// mean and extremes; while the samples fit, every bucket is one sample.
class ThinnedSeries {
public:
    static constexpr size_t MAX_BUCKETS = 4096;

    struct Point {
        int64_t time_us;   // the sample's, or the middle of the bucket's span
        double value;      // the sample, or the mean of the bucket
        double low, high;  // the bucket's extremes (the sample itself when it is alone)
        bool after_gap;    // the line breaks before this point
    };

    // `after_gap` when samples were lost just before this one: the line is not drawn across.
    void add(int64_t time_us, double value, bool after_gap = false);
    // One point per bucket, in time order.
    std::vector<Point> points() const;
    bool thinned() const { return samples_per_bucket_ > 1; }

private:
    struct Bucket {
        int64_t first_us, last_us;
        double sum, low, high;
        uint64_t samples;
        bool after_gap;  // a gap inside a merged bucket is not kept: its line runs on
    };
    void halve();

    std::vector<Bucket> buckets_;
    uint64_t samples_per_bucket_ = 1;
};

class SessionPlot final : public MessageSink {
public:
    void on_response(const MessagePlace& place, const InsoleResp& message, std::span<const uint8_t>) override;
    void on_request(const MessagePlace&, const InsoleReq&, std::span<const uint8_t>) override {}
    void on_crc_mismatch(const MessagePlace& place, const ParserEvent::CrcMismatch&) override;
    void on_undecodable(const MessagePlace&, std::span<const uint8_t>, const DecodeError&) override {}
    void on_dropped(const MessagePlace&, std::span<const uint8_t>) override {}
    void on_overflow(const MessagePlace&, const ParserEvent::BufferOverflow&) override {}
    void on_link_problem(const LinkPlace&, std::string_view) override {}

    // The whole SVG document; `title` names the capture.
    std::string render(const std::string& title) const;

private:
    static constexpr size_t MAX_INSOLES = 16;
    static constexpr size_t MAX_MARKERS = 2000;

    struct Insole {
        ControllerIndex controller;
        uint32_t connection = 0;
        std::optional<DeviceId> side;
        ThinnedSeries pressure, acceleration;
        ParserStats sequence;
        std::vector<int64_t> gaps, crc_errors;  // capture times, the first MAX_MARKERS
    };

    ConnectionTable<Insole> insoles_{MAX_INSOLES};
};

}  // namespace zris::capture
